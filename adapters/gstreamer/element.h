// What the filter and source elements share: the module an element type stands for, its properties, and
// the state behind one element's lock (the libvexfx instance, the parameter values, queued keys), which
// the application thread changes while the streaming thread runs frames.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

GST_DEBUG_CATEGORY_EXTERN(vexfx_gst_debug);

namespace vexfx::gst {

class ModuleState;

// One parameter of the engine's table offered as a property: an enum when its values have names, an
// integer with its real range otherwise.
struct ParameterProperty {
  vexfx_parameter_info info;  // value_names and values point into the engine's static table; the
                              // property is called info.name ("level")
  GType enumType = G_TYPE_NONE;
};

// What one element type knows of its module, read once when the plug-in registers its elements. It is
// the type's class data and lives as long as the process.
struct ModuleType {
  std::string module;    // "gl_tunnel"
  std::string element;   // "vexfx-gl-tunnel"
  std::string typeName;  // "GstVexfxGlTunnel"
  vexfx_module_info info;
  std::vector<ParameterProperty> parameters;
};

// Property ids; the parameters follow kFirstParameter in table order.
enum PropertyId : guint {
  kPropertyFit = 1,
  kPropertyNativeSize,
  kPropertyIsLive,
  kPropertyNewsFile,
  kFirstParameter = 16,
};

// "gl_tunnel" -> "GlTunnel": the words of a name, each with a capital, without what is between them.
std::string camelCase(const std::string& words);

// The fit enum, "stretch", "pad", "crop".
GType fitEnumType();

// Reads the module's parameters from the engine's table into `type` (all but those that change nothing
// in the picture); enum types are registered for the named ones.
void describeParameters(ModuleType& type);

// Installs fit, native-size (for modules that can run at any size) and one property per parameter.
void installModuleProperties(GObjectClass* klass, const ModuleType& type);

// The engine's 16-bit or 32-bit format for a negotiated GStreamer format; false for any other.
bool pixelFormatOf(GstVideoFormat format, vexfx_pixel_format& out);

// The caps every element takes and gives: RGB16 and RGB15 only at the modules' 320 x 240, the 32-bit
// formats at any size. `framerates` is the caps text of the framerate range.
GstCaps* moduleCaps(const char* framerates);

// The module's clock for a buffer: its running time in whole milliseconds (the engine adds 1000), on the
// frame grid of the rate `rateN`/`rateD` when it is that close (see the definition), or `previousMs` when
// the buffer has no time in a TIME segment. Played backwards, a buffer's running time is that of its end
// (pts + duration), where the sinks show it.
int64_t clockMsOf(const GstSegment& segment, GstClockTime pts, GstClockTime duration, gint rateN, gint rateD,
                  int64_t previousMs);

// Checks that a mapped frame holds every byte its caps claim: rows of width x bytes per pixel, `stride`
// apart, height of them. Fills `message` and answers false when it does not.
bool frameFits(const GstVideoFrame& frame, const GstVideoInfo& caps, std::string& message);

// "Up"/"up" 200, "Down"/"down" 208, or a decimal key code; false for anything else.
bool keyCodeOf(const char* text, int32_t& code);
// The key code of a navigation key press from a video sink's window (Up, Down), or false.
bool navigationKeyOf(GstEvent* event, int32_t& code);

// The element types of one module, registered once per process: a GstVideoFilter for an effect, a
// GstPushSrc for a generator. `type` is their class data and must outlive them.
GType registerFilterType(const ModuleType* type);
GType registerSourceType(const ModuleType* type);

// The action signal both kinds of element have: `key` with "up", "down" or a key code.
void installKeySignal(gpointer klass, glong classOffset);
gboolean keyAction(GstElement* element, ModuleState* state, const gchar* key);

// One element's module: the libvexfx instance and everything the application thread sets, behind one
// lock. The streaming thread opens, processes and closes; properties and keys come from any thread.
class ModuleState {
 public:
  ModuleState(const ModuleType& type, GstElement* owner);
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  const ModuleType& type() const { return type_; }
  // Empty, or why the module cannot be used (its file has gone since the plug-in was registered).
  const std::string& constructionError() const { return constructionError_; }

  // Opens the instance in the 16-bit `layout` (RGB565 or RGB555) and creates its module (CeateDll,
  // StreamOutPlay), or does that again when the layout changes: the parameter values reached so far, fit
  // and native size carry over. False with `message` set.
  bool open(vexfx_pixel_format layout, std::string& message);
  // Ends the lifecycle (StreamOutStop, ReleaseDll) and unloads; the parameter values are kept for the
  // next open.
  void close();
  // One frame at `clockMs`, after a restart when a flush asked for one. False with `message` set.
  bool process(int64_t clockMs, const vexfx_frame* input, const vexfx_frame* output, std::string& message);
  // The next frame restarts the module's animation (StreamOutStop, StreamOutPlay).
  void requestRestart();

  // The calendar the generators draw, from the next open on. Locked, it starts when this is called and
  // moves with the buffers' time, so a file made faster than real time shows the seconds of its video;
  // unlocked (a live source), it is the system's calendar.
  void lockCalendar(bool locked);

  // How wide the caps' pixels are against their height (pixel-aspect-ratio), from the next frame on: pad
  // and crop fit the picture by the shape it is shown at. Terms outside 1..VEXFX_MAX_ASPECT_TERM are taken as square.
  void setPixelAspect(gint numerator, gint denominator);

  // A key press delivered before the next frame; while nothing is open, it moves the values the next open
  // reaches.
  void key(int32_t code);

  bool setProperty(guint id, const GValue* value);
  bool getProperty(guint id, GValue* value);

 private:
  void closeLocked();
  void setParameterLocked(size_t index, int32_t value);
  // Queues on `instance` the keys that take its parameters to values_.
  void reachValuesLocked(vexfx_instance instance);
  int32_t parameterLocked(size_t index);

  std::mutex mutex_;
  const ModuleType& type_;
  GstElement* owner_;
  std::string modulePath_;
  std::string constructionError_;
  vexfx_instance instance_ = 0;
  vexfx_pixel_format layout_ = VEXFX_FORMAT_RGB565;
  std::vector<int32_t> values_;  // while closed: the values to reach at the next open
  vexfx_fit fit_ = VEXFX_FIT_PAD;
  bool nativeSize_ = false;
  int32_t aspectNumerator_ = 1, aspectDenominator_ = 1;
  std::string newsFile_;
  bool calendarLocked_ = false;
  int64_t calendarStartS_ = 0;
  bool restart_ = false;
};

}  // namespace vexfx::gst
