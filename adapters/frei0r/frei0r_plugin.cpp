// The frei0r plug-in of one vexfx module. This file is compiled once per module, with VEXFX_FREI0R_MODULE
// naming it ("edge"), into vexfx_edge.so. Each f0r_construct opens an engine instance of its own (a private
// copy of the module, its own clock, calendar and GL thread); the host's RGBA frames go through the engine's
// conversion and fit, and the host's parameters reach the module as key presses through the engine's
// parameter table. Nothing is created at f0r_construct: the engine creates the module at the first frame.
//
// Time: hosts disagree on the unit of f0r_update's time. ffmpeg passes milliseconds, MLT and GStreamer
// seconds (as frei0r says). The unit is taken from the library that calls f0r_update (libavfilter:
// milliseconds; MLT's and GStreamer's frei0r modules: seconds), or from VEXFX_FREI0R_TIME=ms|s, and for any
// other caller from the first forward step (2 or more is milliseconds: a frame every 2 s is not video).
// The module clock is then floor(host time in ms) plus an offset that starts at 0, so that frame i of a
// render at R frames per second reads floor(i * 1000 / R) as in `vexfx render --fps R`. A time that goes
// backwards, jumps forward by more than 5 s, or is not a number is not trusted: the clock goes on by the last
// forward step instead and the offset is set so that it carries on from there; it never runs backwards.
#include <dlfcn.h>

extern "C" {  // frei0r.h declares the entry points without saying that they are C
#include <frei0r.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "vexfx/vexfx.h"

#ifndef VEXFX_FREI0R_MODULE
#error "VEXFX_FREI0R_MODULE names the module this plug-in carries"
#endif

namespace {

constexpr const char* kModule = VEXFX_FREI0R_MODULE;

// ---- what the plug-in offers, from the engine's table ------------------------------------------------

enum class Role { Module, Fit, Native };

// One frei0r parameter: a double from 0 to 1 cut into equal bands, one per value, or a boolean.
struct Parameter {
  Role role;
  std::string engineName;  // the module's own parameter ("level")
  std::string name;
  std::string explanation;
  int type;                     // F0R_PARAM_DOUBLE or F0R_PARAM_BOOL
  std::vector<int32_t> values;  // what the bands stand for, lowest band first
  double defaultValue;          // the middle of the default's band (0 or 1 for a boolean)
};

struct Description {
  bool known = false;
  vexfx_module_info info{};
  std::string name;  // "vexfx_edge": hosts name their elements and services after it
  std::string explanation;
  std::vector<Parameter> parameters;
};

// The band of `x` among `count` equal bands of 0..1: [0, 1/count) is band 0 and 1 is the last band.
size_t bandOf(double x, size_t count) {
  const double scaled = std::floor(std::clamp(x, 0.0, 1.0) * static_cast<double>(count));
  return std::min(static_cast<size_t>(scaled), count - 1);
}

double bandMiddle(size_t band, size_t count) { return (static_cast<double>(band) + 0.5) / static_cast<double>(count); }

std::string valueList(const vexfx_parameter_info& p, const std::vector<int32_t>& values) {
  std::string list;
  for (size_t i = 0; i < values.size(); ++i) {
    list += i == 0 ? "" : ", ";
    list += std::to_string(values[i]);
    if (p.value_names != nullptr) list += std::string(" (") + p.value_names[i] + ")";
  }
  return list;
}

Description describe() {
  Description d;
  d.name = std::string("vexfx_") + kModule;
  if (vexfx_module_table_info(kModule, &d.info) != VEXFX_OK) {
    d.explanation = std::string("vexfx module ") + kModule + ", which this libvexfx does not know.";
    return d;
  }
  d.known = true;
  d.explanation = d.info.description;
  d.explanation += d.info.kind == VEXFX_KIND_GENERATOR
                       ? " Drawn at 320 x 240 and fitted into the host's frame (see fit)."
                       : " Runs on a 320 x 240 copy of the picture, fitted in and scaled back (see fit)";
  if (d.info.kind != VEXFX_KIND_GENERATOR) {
    d.explanation += d.info.native_size != 0 ? ", or at the host's own size with native size." : ".";
  }
  for (int32_t index = 0; index < d.info.parameter_count; ++index) {
    vexfx_parameter_info p;
    if (vexfx_module_parameter(kModule, index, &p) != VEXFX_OK || p.visible == 0 || p.value_count < 2) continue;
    Parameter parameter{Role::Module, p.name, p.name, "", F0R_PARAM_DOUBLE, {}, 0.0};
    for (int32_t i = 0; i < p.value_count; ++i)
      parameter.values.push_back(p.values != nullptr ? p.values[i] : p.minimum + i);
    const size_t count = parameter.values.size();
    const size_t defaultBand = static_cast<size_t>(
        std::find(parameter.values.begin(), parameter.values.end(), p.default_value) - parameter.values.begin());
    parameter.defaultValue = bandMiddle(std::min(defaultBand, count - 1), count);
    char bands[96];
    std::snprintf(bands, sizeof bands, " From 0 to 1 in %zu equal bands, one for each of: ", count);
    parameter.explanation = std::string(p.label) + ". " + p.description + bands + valueList(p, parameter.values) + ".";
    d.parameters.push_back(std::move(parameter));
  }
  d.parameters.push_back(Parameter{Role::Fit,
                                   "",
                                   "fit",
                                   "How a picture of another shape fills the modules' 320 x 240 frame: below 1/3 "
                                   "stretch it, up to 2/3 pad it with black bars (the default), above that crop it.",
                                   F0R_PARAM_DOUBLE,
                                   {VEXFX_FIT_STRETCH, VEXFX_FIT_PAD, VEXFX_FIT_CROP},
                                   bandMiddle(1, 3)});
  if (d.info.native_size != 0) {
    d.parameters.push_back(Parameter{Role::Native,
                                     "",
                                     "native size",
                                     "Filter the picture at the host's own size instead of at 320 x 240 (off by "
                                     "default, the modules' own look).",
                                     F0R_PARAM_BOOL,
                                     {0, 1},
                                     0.0});
  }
  return d;
}

const Description& description() {
  static const Description d = describe();
  return d;
}

// ---- messages ------------------------------------------------------------------------------------------

void say(const char* what, const char* why) { std::fprintf(stderr, "vexfx_%s: %s%s\n", kModule, what, why); }

// Each kind of trouble is told once per process: a host that calls 25 times a second must not fill its log.
enum Trouble { kOpenFailed, kFrameFailed, kParameterFailed, kSliced, kTooLarge, kTroubleCount };
std::atomic<bool> told[kTroubleCount];
void sayOnce(Trouble trouble, const char* what, const char* why = "") {
  if (!told[trouble].exchange(true)) say(what, why);
}

// ---- the host's time -------------------------------------------------------------------------------------

enum class Unit { Unknown, Seconds, Milliseconds };

// The unit the library at `caller` (a return address in it) passes its time in.
Unit unitOfCaller(void* caller) {
  if (const char* forced = std::getenv("VEXFX_FREI0R_TIME"); forced != nullptr) {
    if (std::strcmp(forced, "ms") == 0) return Unit::Milliseconds;
    if (std::strcmp(forced, "s") == 0) return Unit::Seconds;
  }
  Dl_info where{};
  if (caller == nullptr || dladdr(caller, &where) == 0 || where.dli_fname == nullptr) return Unit::Unknown;
  const char* slash = std::strrchr(where.dli_fname, '/');
  const std::string file = slash != nullptr ? slash + 1 : where.dli_fname;
  if (file.find("libavfilter") != std::string::npos) return Unit::Milliseconds;
  if (file.find("mlt") != std::string::npos || file.find("gstfrei0r") != std::string::npos) return Unit::Seconds;
  return Unit::Unknown;
}

bool isMltCaller(void* caller) {
  Dl_info where{};
  return caller != nullptr && dladdr(caller, &where) != 0 && where.dli_fname != nullptr &&
         std::strstr(where.dli_fname, "libmltfrei0r") != nullptr;
}

// The module clock from the host's times, as the comment at the top of this file says.
class HostClock {
 public:
  void setUnit(Unit unit) { unit_ = unit; }

  int64_t next(double time) {
    if (!std::isfinite(time)) {
      resync_ = true;
      return advance();
    }
    if (unit_ == Unit::Unknown && started_ && time > lastRaw_) {
      unit_ = time - lastRaw_ >= 2.0 ? Unit::Milliseconds : Unit::Seconds;
      resync_ = resync_ || unit_ == Unit::Milliseconds;  // the times so far were read as seconds
    }
    lastRaw_ = time;
    const double ms = std::clamp(unit_ == Unit::Milliseconds ? time : time * 1000.0, -1e15, 1e15);
    // A microsecond takes up what the host's own arithmetic lost: GStreamer's whole nanoseconds make frame
    // 6 of 30 fps 199.999999 ms, and ffmpeg's 3 * (1 / 30.0) * 1000 is 99.99999999999999. Frame times of
    // real rates are further than that from the next millisecond (at 30000/1001, 1/30 ms at the least).
    const auto base = static_cast<int64_t>(std::floor(ms + 1e-3));
    if (!started_) {
      started_ = true;
      offsetMs_ = base < 0 ? -base : 0;
    } else {
      const double stepMs = ms - lastMs_;
      if (resync_ || stepMs < 0 || stepMs > kGiantStepMs) {
        offsetMs_ = clockMs_ + std::llround(stepMs_) - base;
        resync_ = false;
      } else if (stepMs > 0) {
        stepMs_ = stepMs;
      }
    }
    lastMs_ = ms;
    clockMs_ = base + offsetMs_;
    return clockMs_;
  }

 private:
  static constexpr double kGiantStepMs = 5000;

  int64_t advance() {
    if (started_) clockMs_ += std::llround(stepMs_);
    started_ = true;
    return clockMs_;
  }

  Unit unit_ = Unit::Unknown;
  bool started_ = false;
  bool resync_ = false;
  double lastRaw_ = 0;
  double lastMs_ = 0;
  double stepMs_ = 1000.0 / 30;  // until a step is seen
  int64_t clockMs_ = 0;
  int64_t offsetMs_ = 0;
};

// ---- one instance ------------------------------------------------------------------------------------

// One call of f0r_update on a frame time, kept to recognise MLT's slices.
struct SliceCall {
  const uint32_t* in;
  uint32_t* out;
  bool done;
};

struct Instance {
  uint32_t width;
  uint32_t height;
  vexfx_instance fx = 0;  // 0: the engine could not open the module; frames pass through

  std::mutex parametersMutex;  // the host may set parameters on any thread, during a frame
  std::vector<double> values;

  std::mutex frameMutex;        // one frame at a time reaches the engine
  std::vector<size_t> applied;  // the band each parameter last set in the engine (SIZE_MAX: none yet)
  HostClock clock;
  bool clockUnitSet = false;

  std::once_flag callerOnce;  // who calls f0r_update, looked up at its first call
  Unit unit = Unit::Unknown;
  bool mltCaller = false;

  std::atomic<int> inFlight{0};
  std::atomic<bool> sliced{false};  // the host runs this instance on slices of its frames: pass through
  std::mutex sliceMutex;
  double sliceTime = NAN;
  std::vector<SliceCall> sliceCalls;  // the calls of the frame time `sliceTime`

  size_t pixels() const { return static_cast<size_t>(width) * height; }
};

bool isGenerator() { return description().known && description().info.kind == VEXFX_KIND_GENERATOR; }

// What a frame that the modules cannot give shows: the input unchanged, or black for a source.
void passThrough(const Instance& self, const uint32_t* in, uint32_t* out) {
  if (out == nullptr) return;
  if (isGenerator() || in == nullptr) {
    std::fill(out, out + self.pixels(), 0xFF000000u);  // opaque black in RGBA8888 (alpha is the high byte)
  } else if (in != out) {
    std::memcpy(out, in, self.pixels() * 4);
  }
}

void markSliced(Instance& self) {
  if (self.sliced.exchange(true)) return;
  sayOnce(kSliced,
          "the host runs this module on horizontal slices of its frames (in MLT: the threads property is "
          "above 1, or 0 for one slice per processor), and the module needs whole frames, so its frames pass "
          "through unchanged. In MLT leave threads unset or set threads=1.");
}

// MLT with threads=n (n > 1, or 0: one per processor) calls one instance at once on n slices of one frame, at one time,
// with the frame pointers a slice apart. A call whose input and output lie exactly one slice from those of another call
// of the same time is such a slice: every sliced frame has two neighbouring slices, while separate whole frames never
// lie exactly a frame apart (an allocator puts its header between them; MLT's pool hands out blocks of twice a
// power-of-two frame, so a last time rendered again and again meets frames two apart). The slices that were already
// run are put back to their input, so the whole frame passes through (MLT uses none of them before every slice has
// returned).
void recordSlice(Instance& self, double time, const uint32_t* in, uint32_t* out) {
  std::lock_guard<std::mutex> lock(self.sliceMutex);
  if (!(time == self.sliceTime)) {
    self.sliceTime = time;
    self.sliceCalls.clear();
  }
  const auto sliceBytes = static_cast<intptr_t>(self.pixels() * 4);
  for (const SliceCall& call : self.sliceCalls) {
    // `in` is what the host passed, also for a source: MLT offsets a source's null input like the output, so
    // its slices agree too. Unrelated whole frames of one time (melt renders a clip's last time again and
    // again at its end) have null inputs 0 apart, however their outputs happen to lie.
    const intptr_t inApart = reinterpret_cast<intptr_t>(in) - reinterpret_cast<intptr_t>(call.in);
    const intptr_t outApart = reinterpret_cast<intptr_t>(out) - reinterpret_cast<intptr_t>(call.out);
    if ((outApart == sliceBytes || outApart == -sliceBytes) && inApart == outApart) {
      markSliced(self);
      break;
    }
  }
  if (self.sliced.load()) {
    for (SliceCall& call : self.sliceCalls) {
      if (call.done) passThrough(self, call.in, call.out);
    }
  }
  if (self.sliceCalls.size() < 64) self.sliceCalls.push_back(SliceCall{in, out, false});
}

void finishSlice(Instance& self, const uint32_t* in, uint32_t* out) {
  std::lock_guard<std::mutex> lock(self.sliceMutex);
  // A frame that ran while the slices were recognised passes through like the others.
  if (self.sliced.load()) passThrough(self, in, out);
  for (SliceCall& call : self.sliceCalls) {
    if (call.in == in && call.out == out) call.done = true;
  }
}

// The parameters the host changed since the last frame, into the engine (frameMutex held).
void applyParameters(Instance& self) {
  const std::vector<Parameter>& parameters = description().parameters;
  std::vector<double> values;
  {
    std::lock_guard<std::mutex> lock(self.parametersMutex);
    values = self.values;
  }
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    const size_t band = p.type == F0R_PARAM_BOOL ? (values[i] >= 0.5 ? 1 : 0) : bandOf(values[i], p.values.size());
    if (band == self.applied[i]) continue;
    self.applied[i] = band;
    vexfx_status status = VEXFX_OK;
    switch (p.role) {
      case Role::Module:
        status = vexfx_set_parameter(self.fx, 0, p.engineName.c_str(), p.values[band]);
        break;
      case Role::Fit:
        status = vexfx_set_fit(self.fx, static_cast<vexfx_fit>(p.values[band]));
        break;
      case Role::Native:
        status = vexfx_set_native_size(self.fx, p.values[band]);
        break;
    }
    if (status != VEXFX_OK) sayOnce(kParameterFailed, "a parameter cannot be set: ", vexfx_last_error());
  }
}

void runFrame(Instance& self, double time, const uint32_t* in, uint32_t* out) {
  std::lock_guard<std::mutex> lock(self.frameMutex);
  if (!self.clockUnitSet) {
    self.clockUnitSet = true;
    self.clock.setUnit(self.unit);
  }
  const int64_t timestampMs = self.clock.next(time);
  if (self.fx == 0 || self.width > VEXFX_MAX_SIDE || self.height > VEXFX_MAX_SIDE) {
    if (self.fx != 0) sayOnce(kTooLarge, "the frame is larger than the engine takes; it passes through");
    passThrough(self, in, out);
    return;
  }
  if (!isGenerator() && in == nullptr) {  // nothing to filter
    passThrough(self, in, out);
    return;
  }
  applyParameters(self);
  const auto width = static_cast<int32_t>(self.width), height = static_cast<int32_t>(self.height);
  // The engine only reads the input (the output may be the same memory).
  const vexfx_frame input{const_cast<uint32_t*>(in), width, height, width * 4, VEXFX_FORMAT_RGBA8888};
  const vexfx_frame output{out, width, height, width * 4, VEXFX_FORMAT_RGBA8888};
  if (vexfx_process(self.fx, timestampMs, isGenerator() ? nullptr : &input, &output) != VEXFX_OK) {
    sayOnce(kFrameFailed, "a frame failed and passes through: ", vexfx_last_error());
    passThrough(self, in, out);
  }
}

void update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out, void* caller) {
  if (instance == nullptr || out == nullptr) return;
  Instance& self = *static_cast<Instance*>(instance);
  if (self.pixels() == 0) return;
  struct InFlight {
    std::atomic<int>& count;
    int before;
    explicit InFlight(std::atomic<int>& c) : count(c), before(c.fetch_add(1)) {}
    ~InFlight() { count.fetch_sub(1); }
  } inFlight(self.inFlight);
  // Two calls at once on one instance: slices of one frame (no host runs whole frames that way).
  if (inFlight.before > 0) markSliced(self);
  std::call_once(self.callerOnce, [&] {
    self.unit = unitOfCaller(caller);
    self.mltCaller = isMltCaller(caller);
  });
  if (self.mltCaller) recordSlice(self, time, in, out);
  // MLT hands sources a null pointer plus a slice's offset; a source reads nothing.
  const uint32_t* input = isGenerator() ? nullptr : in;
  if (!self.sliced.load()) runFrame(self, time, input, out);
  if (self.mltCaller) {
    finishSlice(self, in, out);
  } else if (self.sliced.load()) {
    passThrough(self, input, out);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int f0r_init() {
  (void)description();
  return 1;
}

// Nothing to end: every instance owns what it uses (ffmpeg calls this while other instances live on).
__attribute__((visibility("default"))) void f0r_deinit() {}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  if (info == nullptr) return;
  const Description& d = description();
  info->name = d.name.c_str();
  info->author = "the vexfx project";
  info->plugin_type = isGenerator() ? F0R_PLUGIN_TYPE_SOURCE : F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = VEXFX_VERSION_MAJOR;
  info->minor_version = VEXFX_VERSION_MINOR;
  info->num_params = static_cast<int>(d.parameters.size());
  info->explanation = d.explanation.c_str();
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (info == nullptr) return;
  const std::vector<Parameter>& parameters = description().parameters;
  if (index < 0 || static_cast<size_t>(index) >= parameters.size()) {
    *info = f0r_param_info_t{"", F0R_PARAM_DOUBLE, ""};
    return;
  }
  const Parameter& p = parameters[static_cast<size_t>(index)];
  *info = f0r_param_info_t{p.name.c_str(), p.type, p.explanation.c_str()};
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  auto* self = new (std::nothrow) Instance{};
  if (self == nullptr) return nullptr;
  self->width = width;
  self->height = height;
  const std::vector<Parameter>& parameters = description().parameters;
  for (const Parameter& p : parameters) self->values.push_back(p.defaultValue);
  self->applied.assign(parameters.size(), SIZE_MAX);
  // Cheap by the engine's contract: the module copy is loaded, nothing is created, no registry is touched.
  vexfx_options options;
  vexfx_options_init(&options);
  // The generators' calendar runs with the host's time from the moment the instance was made, so a clock
  // rendered faster or slower than real time still counts the seconds of the video.
  options.calendar_locked = 1;
  options.calendar_start_s = static_cast<int64_t>(std::time(nullptr));
  const char* chain[] = {kModule};
  if (vexfx_open(chain, 1, &options, &self->fx) != VEXFX_OK) {
    self->fx = 0;
    sayOnce(kOpenFailed, "cannot open the module; frames pass through: ", vexfx_last_error());
  }
  return self;
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t instance) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr) return;
  if (self->fx != 0) vexfx_close(self->fx);
  delete self;
}

__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  if (self == nullptr || param == nullptr || index < 0 || static_cast<size_t>(index) >= self->values.size()) return;
  double value = 0;
  std::memcpy(&value, param, sizeof value);  // f0r_param_double and f0r_param_bool are both doubles
  if (std::isnan(value)) return;
  std::lock_guard<std::mutex> lock(self->parametersMutex);
  self->values[static_cast<size_t>(index)] = std::clamp(value, 0.0, 1.0);
}

__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  auto* self = static_cast<Instance*>(instance);
  const std::vector<Parameter>& parameters = description().parameters;
  if (param == nullptr || index < 0 || static_cast<size_t>(index) >= parameters.size()) return;
  double value = parameters[static_cast<size_t>(index)].defaultValue;
  if (self != nullptr) {
    std::lock_guard<std::mutex> lock(self->parametersMutex);
    value = self->values[static_cast<size_t>(index)];
  }
  std::memcpy(param, &value, sizeof value);
}

__attribute__((visibility("default"))) void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                                                       uint32_t* outframe) {
  update(instance, time, inframe, outframe, __builtin_return_address(0));
}

__attribute__((visibility("default"))) void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                                                        const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/,
                                                        uint32_t* outframe) {
  update(instance, time, inframe1, outframe, __builtin_return_address(0));
}

}  // extern "C"
