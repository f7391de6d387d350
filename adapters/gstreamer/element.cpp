#include "adapters/gstreamer/element.h"

#include <gst/video/navigation.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

GST_DEBUG_CATEGORY(vexfx_gst_debug);
#define GST_CAT_DEFAULT vexfx_gst_debug

namespace vexfx::gst {

namespace {

// Queued keys of an element that is not running are few; a flood of them is cut here.

// ---- an integer property that clamps -------------------------------------------------------------------
// GLib refuses an out-of-range integer with a warning and leaves the property as it was. A parameter
// instead takes the nearest value it can (clamped to its range; for a parameter with listed values, the
// nearest of them, the lower on a tie) and says so on the warning log. Its type derives from GParamSpecInt,
// so gst-inspect and every other reader see an ordinary integer with its real range; G_PARAM_LAX_VALIDATION
// makes GLib set the value that validation corrected instead of refusing it.
struct ClampedIntProperty {
  GParamSpecInt parent;
  const char* element;    // for the warning
  const int32_t* values;  // null, or `count` listed values in ascending order
  int32_t count;
};

// The value the parameter takes for `asked`.
gint clampedValue(const ClampedIntProperty& property, gint asked) {
  gint taken = CLAMP(asked, property.parent.minimum, property.parent.maximum);
  if (property.values != nullptr) {
    gint best = property.values[0];
    for (int32_t i = 1; i < property.count; ++i) {
      if (std::abs(property.values[i] - taken) < std::abs(best - taken)) best = property.values[i];
    }
    taken = best;
  }
  return taken;
}

gboolean clampedIntValidate(GParamSpec* pspec, GValue* value) {
  const auto* property = reinterpret_cast<const ClampedIntProperty*>(pspec);
  const gint asked = g_value_get_int(value);
  const gint taken = clampedValue(*property, asked);
  if (taken == asked) return FALSE;
  if (property->values != nullptr) {
    g_warning("%s: %s %d is not one of the values it takes (%d to %d, listed in its description); set to %d",
              property->element, pspec->name, asked, property->parent.minimum, property->parent.maximum, taken);
  } else {
    g_warning("%s: %s %d is out of its range %d to %d; clamped to %d", property->element, pspec->name, asked,
              property->parent.minimum, property->parent.maximum, taken);
  }
  g_value_set_int(value, taken);
  return TRUE;
}

// GLib 2.74 asks this first and validates only a value it answers false for; GParamSpecInt's own answer
// knows nothing of listed values.
gboolean clampedIntIsValid(GParamSpec* pspec, const GValue* value) {
  const gint asked = g_value_get_int(value);
  return clampedValue(*reinterpret_cast<const ClampedIntProperty*>(pspec), asked) == asked;
}

void clampedIntClassInit(gpointer klass, gpointer) {
  G_PARAM_SPEC_CLASS(klass)->value_validate = clampedIntValidate;
#if GLIB_CHECK_VERSION(2, 74, 0)
  G_PARAM_SPEC_CLASS(klass)->value_is_valid = clampedIntIsValid;
#endif
}

GType clampedIntType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(GParamSpecClass);
    info.class_init = clampedIntClassInit;
    info.instance_size = sizeof(ClampedIntProperty);
    return g_type_register_static(G_TYPE_PARAM_INT, "GstVexfxClampedInt", &info, GTypeFlags(0));
  }();
  return type;
}

GParamSpec* newClampedInt(const ModuleType& type, const vexfx_parameter_info& info, GParamFlags flags) {
  auto* property = static_cast<ClampedIntProperty*>(g_param_spec_internal(
      clampedIntType(), info.name, info.label, info.description, GParamFlags(flags | G_PARAM_LAX_VALIDATION)));
  property->parent.minimum = info.minimum;
  property->parent.maximum = info.maximum;
  property->parent.default_value = info.default_value;
  property->element = type.element.c_str();
  property->values = info.values;
  property->count = info.values != nullptr ? info.value_count : 0;
  return G_PARAM_SPEC(property);
}

// ---- enums -----------------------------------------------------------------------------------------------

// A nick from a value's name: "screen blend" -> "screen-blend", "8 x 8" -> "8x8".
std::string nickOf(const char* name) {
  std::string nick;
  for (const char* p = name; *p != '\0'; ++p) {
    if (std::strncmp(p, " x ", 3) == 0) {
      nick += 'x';
      p += 2;
    } else if (g_ascii_isalnum(*p)) {
      nick += g_ascii_tolower(*p);
    } else if (!nick.empty() && nick.back() != '-') {
      nick += '-';
    }
  }
  return nick;
}

// An enum type of the parameter's named values; its GEnumValue table lives as long as the type.
GType parameterEnumType(const ModuleType& type, const vexfx_parameter_info& info) {
  const std::string name = type.typeName + camelCase(info.name);
  if (const GType existing = g_type_from_name(name.c_str())) return existing;
  auto* values = g_new0(GEnumValue, info.value_count + 1);
  for (int32_t i = 0; i < info.value_count; ++i) {
    values[i].value = info.values != nullptr ? info.values[i] : info.minimum + i;
    values[i].value_name = g_strdup(info.value_names[i]);
    values[i].value_nick = g_strdup(nickOf(info.value_names[i]).c_str());
  }
  return g_enum_register_static(name.c_str(), values);  // the type system keeps its own copy of the name
}

constexpr GParamFlags kPlayingFlags =
    GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

}  // namespace

std::string camelCase(const std::string& words) {
  std::string out;
  bool upper = true;
  for (const char c : words) {
    if (!g_ascii_isalnum(c)) {
      upper = true;
      continue;
    }
    out += upper ? g_ascii_toupper(c) : c;
    upper = false;
  }
  return out;
}

GType fitEnumType() {
  static const GType type = [] {
    static const GEnumValue values[] = {
        {VEXFX_FIT_STRETCH, "the whole picture into the whole frame, aspect not kept", "stretch"},
        {VEXFX_FIT_PAD, "the whole picture, aspect kept, black bars", "pad"},
        {VEXFX_FIT_CROP, "the frame filled, aspect kept, the overhang cut off", "crop"},
        {0, nullptr, nullptr}};
    return g_enum_register_static("GstVexfxFit", values);
  }();
  return type;
}

void installModuleProperties(GObjectClass* klass, const ModuleType& type) {
  g_object_class_install_property(
      klass, kPropertyFit,
      g_param_spec_enum("fit", "Fit",
                        "How a picture of another size than 320 x 240 goes into the modules' frame and back out",
                        fitEnumType(), VEXFX_FIT_PAD, kPlayingFlags));
  if (type.info.native_size != 0) {
    g_object_class_install_property(
        klass, kPropertyNativeSize,
        g_param_spec_boolean("native-size", "Native size",
                             "Filter 32-bit pictures at their own size instead of fitting them into 320 x 240", FALSE,
                             kPlayingFlags));
  }
  for (size_t i = 0; i < type.parameters.size(); ++i) {
    const ParameterProperty& parameter = type.parameters[i];
    const vexfx_parameter_info& info = parameter.info;
    GParamSpec* property = nullptr;
    if (parameter.enumType != G_TYPE_NONE) {
      property = g_param_spec_enum(info.name, info.label, info.description, parameter.enumType, info.default_value,
                                   kPlayingFlags);
    } else {
      property = newClampedInt(type, info, kPlayingFlags);
    }
    g_object_class_install_property(klass, kFirstParameter + static_cast<guint>(i), property);
  }
}

void describeParameters(ModuleType& type) {
  for (int32_t i = 0; i < type.info.parameter_count; ++i) {
    ParameterProperty parameter;
    if (vexfx_module_parameter(type.module.c_str(), i, &parameter.info) != VEXFX_OK) {
      GST_WARNING("%s: %s", type.element.c_str(), vexfx_last_error());
      continue;
    }
    // A parameter that changes nothing in the picture (Smooth's level) is kept out of the properties.
    if (parameter.info.visible == 0) continue;
    if (parameter.info.value_names != nullptr) parameter.enumType = parameterEnumType(type, parameter.info);
    type.parameters.push_back(std::move(parameter));
  }
}

bool pixelFormatOf(GstVideoFormat format, vexfx_pixel_format& out) {
  switch (format) {
    case GST_VIDEO_FORMAT_RGB16:
      out = VEXFX_FORMAT_RGB565;
      return true;
    case GST_VIDEO_FORMAT_RGB15:
      out = VEXFX_FORMAT_RGB555;
      return true;
    case GST_VIDEO_FORMAT_RGBA:
      out = VEXFX_FORMAT_RGBA8888;
      return true;
    case GST_VIDEO_FORMAT_BGRA:
      out = VEXFX_FORMAT_BGRA8888;
      return true;
    case GST_VIDEO_FORMAT_RGBx:
      out = VEXFX_FORMAT_RGBX8888;
      return true;
    case GST_VIDEO_FORMAT_BGRx:
      out = VEXFX_FORMAT_BGRX8888;
      return true;
    default:
      return false;
  }
}

GstCaps* moduleCaps(const char* framerates) {
  gchar* text = g_strdup_printf(
      "video/x-raw, format=(string){ RGB16, RGB15 }, width=(int)%d, height=(int)%d, framerate=(fraction)%s; "
      "video/x-raw, format=(string){ RGBA, BGRA, RGBx, BGRx }, width=(int)[ 1, %d ], height=(int)[ 1, %d ], "
      "framerate=(fraction)%s",
      VEXFX_FRAME_WIDTH, VEXFX_FRAME_HEIGHT, framerates, VEXFX_MAX_SIDE, VEXFX_MAX_SIDE, framerates);
  GstCaps* caps = gst_caps_from_string(text);
  g_free(text);
  return caps;
}

int64_t clockMsOf(const GstSegment& segment, GstClockTime pts, GstClockTime duration, gint rateN, gint rateD,
                  int64_t previousMs) {
  if (segment.format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(pts)) return previousMs;
  const GstClockTime position = segment.rate < 0 && GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration : pts;
  guint64 runningTime = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, position);
  if (!GST_CLOCK_TIME_IS_VALID(runningTime)) return previousMs;
  if (rateN > 0 && rateD > 0) {
    // Parsers step their timestamps by a duration cut to whole nanoseconds (rawvideoparse at 30/1 by
    // 33333333 ns), so frame 3 comes at 99.999999 ms, and in whole milliseconds that would be 99 where the
    // frame's time is 100. A time within 1 us plus a nanosecond per frame of the rate's frame grid is taken
    // as the grid point; a live source's times, off the grid by more, stay as they are.
    const guint64 frameNs = static_cast<guint64>(rateD) * GST_SECOND;
    const guint64 index = gst_util_uint64_scale_round(runningTime, rateN, frameNs);
    const guint64 grid = gst_util_uint64_scale(index, frameNs, rateN);
    const guint64 apart = grid > runningTime ? grid - runningTime : runningTime - grid;
    if (apart <= 1000 + index) runningTime = grid;
  }
  return static_cast<int64_t>(runningTime / GST_MSECOND);
}

bool frameFits(const GstVideoFrame& frame, const GstVideoInfo& caps, std::string& message) {
  const gint width = GST_VIDEO_INFO_WIDTH(&caps), height = GST_VIDEO_INFO_HEIGHT(&caps);
  const gint pixelBytes = GST_VIDEO_FORMAT_INFO_PSTRIDE(caps.finfo, 0);
  const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const gsize rowBytes = static_cast<gsize>(width) * static_cast<gsize>(pixelBytes);
  gchar* text = nullptr;
  if (stride < 0 || static_cast<gsize>(stride) < rowBytes) {
    text = g_strdup_printf("its rows are %d bytes apart, less than a row of %d %s pixels (%" G_GSIZE_FORMAT " bytes)",
                           stride, width, GST_VIDEO_INFO_NAME(&caps), rowBytes);
  } else {
    const auto* first = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const gsize before = static_cast<gsize>(first - frame.map[0].data);
    const gsize held = frame.map[0].size > before ? frame.map[0].size - before : 0;
    const gsize needed = static_cast<gsize>(stride) * static_cast<gsize>(height - 1) + rowBytes;
    if (held < needed) {
      text = g_strdup_printf("it holds %" G_GSIZE_FORMAT
                             " bytes of picture, but %d x %d %s with rows %d bytes apart "
                             "needs %" G_GSIZE_FORMAT,
                             held, width, height, GST_VIDEO_INFO_NAME(&caps), stride, needed);
    }
  }
  if (text == nullptr) return true;
  message = text;
  g_free(text);
  return false;
}

bool keyCodeOf(const char* text, int32_t& code) {
  if (text == nullptr) return false;
  if (g_ascii_strcasecmp(text, "up") == 0) {
    code = VEXFX_KEY_UP;
    return true;
  }
  if (g_ascii_strcasecmp(text, "down") == 0) {
    code = VEXFX_KEY_DOWN;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const gint64 number = g_ascii_strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || number < G_MININT32 || number > G_MAXINT32) return false;
  code = static_cast<int32_t>(number);
  return true;
}

bool navigationKeyOf(GstEvent* event, int32_t& code) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_NAVIGATION ||
      gst_navigation_event_get_type(event) != GST_NAVIGATION_EVENT_KEY_PRESS) {
    return false;
  }
  const gchar* key = nullptr;
  if (!gst_navigation_event_parse_key_event(event, &key) || key == nullptr) return false;
  // X keysym names, which ximagesink, xvimagesink and the GL sinks send; the keypad's arrows too.
  if (std::strcmp(key, "Up") == 0 || std::strcmp(key, "KP_Up") == 0) {
    code = VEXFX_KEY_UP;
    return true;
  }
  if (std::strcmp(key, "Down") == 0 || std::strcmp(key, "KP_Down") == 0) {
    code = VEXFX_KEY_DOWN;
    return true;
  }
  return false;
}

void installKeySignal(gpointer klass, glong classOffset) {
  g_signal_new("key", G_TYPE_FROM_CLASS(klass), GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), classOffset, nullptr,
               nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
}

gboolean keyAction(GstElement* element, ModuleState* state, const gchar* key) {
  int32_t code = 0;
  if (!keyCodeOf(key, code)) {
    GST_WARNING_OBJECT(element, "key \"%s\" is not up, down or a key code", key != nullptr ? key : "(null)");
    return FALSE;
  }
  state->key(code);
  return TRUE;
}

// ---- ModuleState -------------------------------------------------------------------------------------------

ModuleState::ModuleState(const ModuleType& type, GstElement* owner) : type_(type), owner_(owner) {
  for (const ParameterProperty& parameter : type.parameters) values_.push_back(parameter.info.default_value);
  char path[4096];
  if (vexfx_resolve_module(type.module.c_str(), path, sizeof path) == VEXFX_OK) {
    modulePath_ = path;
  } else {
    constructionError_ = type.element + ": " + vexfx_last_error();
    GST_ERROR_OBJECT(owner_, "%s", constructionError_.c_str());
  }
}

ModuleState::~ModuleState() { close(); }

bool ModuleState::open(vexfx_pixel_format layout, std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!constructionError_.empty()) {
    message = constructionError_;
    return false;
  }
  if (instance_ != 0 && layout_ == layout) return true;
  closeLocked();
  vexfx_options options;
  vexfx_options_init(&options);
  options.layout = layout;
  options.fit = fit_;
  options.native_size = nativeSize_ ? 1 : 0;
  options.news_file = newsFile_.empty() ? nullptr : newsFile_.c_str();
  options.calendar_locked = calendarLocked_ ? 1 : 0;
  options.calendar_start_s = calendarStartS_;
  // The ticker shows nothing without its file; say so, since the stream itself goes on.
  if (!newsFile_.empty()) {
    std::error_code error;
    const char* why = nullptr;
    if (std::filesystem::is_directory(newsFile_, error)) {
      why = "it is a folder";
    } else if (access(newsFile_.c_str(), R_OK) != 0) {
      why = std::strerror(errno);
    }
    if (why != nullptr) {
      GST_ELEMENT_WARNING(owner_, RESOURCE, OPEN_READ,
                          ("%s: news file '%s' cannot be read: %s", type_.element.c_str(), newsFile_.c_str(), why),
                          (nullptr));
    }
  }
  const char* modules[] = {modulePath_.c_str()};
  if (vexfx_open(modules, 1, &options, &instance_) != VEXFX_OK) {
    message = type_.element + ": " + vexfx_last_error();
    instance_ = 0;
    return false;
  }
  layout_ = layout;
  vexfx_set_pixel_aspect(instance_, aspectNumerator_, aspectDenominator_);
  // What the keys and properties reached before, in the order they came (key() while closed).
  reachValuesLocked(instance_);
  // Created now rather than at the first frame, so that a live pipeline's first frames do not wait for a
  // GL context to be made; the keys queued above reach the modules before that frame, as at a start.
  if (vexfx_start(instance_) != VEXFX_OK) {
    message = type_.element + ": " + vexfx_last_error();
    closeLocked();
    return false;
  }
  return true;
}

void ModuleState::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

void ModuleState::closeLocked() {
  if (instance_ == 0) return;
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = parameterLocked(i);
  if (vexfx_close(instance_) != VEXFX_OK) GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
  instance_ = 0;
  restart_ = false;
}

void ModuleState::lockCalendar(bool locked) {
  std::lock_guard<std::mutex> lock(mutex_);
  calendarLocked_ = locked;
  calendarStartS_ = static_cast<int64_t>(std::time(nullptr));
}

bool ModuleState::process(int64_t clockMs, const vexfx_frame* input, const vexfx_frame* output, std::string& message) {
  vexfx_instance instance = 0;
  bool restart = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    instance = instance_;
    restart = restart_;
    restart_ = false;
  }
  // The lock is not held while the modules run: the engine takes keys and parameters from any thread
  // during a frame, and only this thread closes the instance.
  vexfx_status status = VEXFX_OK;
  if (instance == 0) {
    message = type_.element + ": the module is not open (no caps were negotiated)";
    return false;
  }
  if (restart) status = vexfx_restart(instance);
  if (status == VEXFX_OK) status = vexfx_process(instance, clockMs, input, output);
  if (status != VEXFX_OK) {
    message = type_.element + ": " + vexfx_last_error();
    return false;
  }
  return true;
}

void ModuleState::requestRestart() {
  std::lock_guard<std::mutex> lock(mutex_);
  restart_ = true;
}

void ModuleState::setPixelAspect(gint numerator, gint denominator) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool usable =
      numerator >= 1 && numerator <= VEXFX_MAX_ASPECT_TERM && denominator >= 1 && denominator <= VEXFX_MAX_ASPECT_TERM;
  aspectNumerator_ = usable ? numerator : 1;
  aspectDenominator_ = usable ? denominator : 1;
  if (instance_ != 0 && vexfx_set_pixel_aspect(instance_, aspectNumerator_, aspectDenominator_) != VEXFX_OK) {
    GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
  }
}

void ModuleState::key(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (instance_ != 0) {
    if (vexfx_key(instance_, -1, code) != VEXFX_OK) GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
    return;
  }
  // Nothing is open: an instance opened for this and never started works out where the key takes the
  // values, from the engine's model of the module (no module is created, no registry lock taken). So the
  // properties read what the next open reaches, and a property set after the key still wins over it.
  if (!constructionError_.empty()) return;
  const char* modules[] = {modulePath_.c_str()};
  vexfx_instance model = 0;
  if (vexfx_open(modules, 1, nullptr, &model) != VEXFX_OK) {
    GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
    return;
  }
  reachValuesLocked(model);
  if (vexfx_key(model, -1, code) != VEXFX_OK) GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
  for (size_t i = 0; i < values_.size(); ++i) {
    if (vexfx_get_parameter(model, 0, type_.parameters[i].info.name, &values_[i]) != VEXFX_OK) {
      GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
    }
  }
  vexfx_close(model);
}

void ModuleState::reachValuesLocked(vexfx_instance instance) {
  for (size_t i = 0; i < values_.size(); ++i) {
    const char* name = type_.parameters[i].info.name;
    int32_t reached = values_[i];
    if (vexfx_get_parameter(instance, 0, name, &reached) == VEXFX_OK && reached == values_[i]) continue;
    if (vexfx_set_parameter(instance, 0, name, values_[i]) != VEXFX_OK) {
      g_warning("%s: %s", type_.element.c_str(), vexfx_last_error());
    }
  }
}

void ModuleState::setParameterLocked(size_t index, int32_t value) {
  values_[index] = value;
  if (instance_ != 0 && vexfx_set_parameter(instance_, 0, type_.parameters[index].info.name, value) != VEXFX_OK) {
    g_warning("%s: %s", type_.element.c_str(), vexfx_last_error());
  }
}

int32_t ModuleState::parameterLocked(size_t index) {
  int32_t value = values_[index];
  if (instance_ != 0 && vexfx_get_parameter(instance_, 0, type_.parameters[index].info.name, &value) != VEXFX_OK) {
    GST_WARNING_OBJECT(owner_, "%s", vexfx_last_error());
    value = values_[index];
  }
  return value;
}

bool ModuleState::setProperty(guint id, const GValue* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (id) {
    case kPropertyFit:
      fit_ = static_cast<vexfx_fit>(g_value_get_enum(value));
      if (instance_ != 0) vexfx_set_fit(instance_, fit_);
      return true;
    case kPropertyNativeSize:
      nativeSize_ = g_value_get_boolean(value) != FALSE;
      if (instance_ != 0) vexfx_set_native_size(instance_, nativeSize_ ? 1 : 0);
      return true;
    case kPropertyNewsFile: {
      const gchar* file = g_value_get_string(value);
      newsFile_ = file != nullptr ? file : "";
      return true;
    }
    default:
      break;
  }
  if (id < kFirstParameter || id - kFirstParameter >= type_.parameters.size()) return false;
  const size_t index = id - kFirstParameter;
  setParameterLocked(
      index, type_.parameters[index].enumType != G_TYPE_NONE ? g_value_get_enum(value) : g_value_get_int(value));
  return true;
}

bool ModuleState::getProperty(guint id, GValue* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (id) {
    case kPropertyFit:
      g_value_set_enum(value, fit_);
      return true;
    case kPropertyNativeSize:
      g_value_set_boolean(value, nativeSize_ ? TRUE : FALSE);
      return true;
    case kPropertyNewsFile:
      g_value_set_string(value, newsFile_.empty() ? nullptr : newsFile_.c_str());
      return true;
    default:
      break;
  }
  if (id < kFirstParameter || id - kFirstParameter >= type_.parameters.size()) return false;
  const size_t index = id - kFirstParameter;
  const int32_t current = parameterLocked(index);
  if (type_.parameters[index].enumType != G_TYPE_NONE) {
    g_value_set_enum(value, current);
  } else {
    g_value_set_int(value, current);
  }
  return true;
}

}  // namespace vexfx::gst
