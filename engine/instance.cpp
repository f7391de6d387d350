/*
 * Carries a caller's frames through one chain of modules and tracks what queued key presses do to
 * each module's settings. Work on the chain is passed to onModuleThread, which picks the caller's
 * thread or one worker; frameMutex_ keeps start, stop, process and close from overlapping. Key
 * presses and parameter calls take keyMutex_ alone, so they get through while a frame runs, and
 * the presses wait in pending_ for the next process. Parameter values are not asked of the
 * modules: they are computed by replaying keys on a KeyState per module. Where both locks are
 * needed, frameMutex_ is taken first.
 */
#include "engine/instance.h"

#include <cstring>

#include "engine/error.h"
#include "engine/log.h"

namespace vexfx::engine {

namespace {

// The module that opens a file of its own, and the name it opens.
constexpr const char* kNewsFileName = "vi_rodo.txt";

// Filters need a 3 x 3 neighbourhood; a smaller picture runs at the modules' own size.
constexpr int32_t kNativeMinimumSide = 3;

}  // namespace

// Resolves every name before any module loads, because the loop settles needsWorker_, and the
// first onModuleThread call already depends on it to choose the thread. A layout other than RGB555
// is taken as RGB565.
Instance::Instance(const std::vector<std::string>& modules, const vexfx_options& options)
    : layout_(options.layout == VEXFX_FORMAT_RGB555 ? VEX_RGB555 : VEX_RGB565),
      frameFormat_(options.layout == VEXFX_FORMAT_RGB555 ? VEXFX_FORMAT_RGB555 : VEXFX_FORMAT_RGB565),
      fit_(options.fit),
      native_(options.native_size != 0) {
  // Starts true and is cleared by the first module that cannot run at the caller's size, so a
  // chain of no modules counts as able to.
  allNative_ = true;
  for (const std::string& name : modules) {
    const std::string path = resolveModulePath(name);
    const ModuleModel* model = findModuleModel(moduleNameOf(path));
    modules_.push_back(Module{name, path, model, model != nullptr ? model->atLoad : KeyState{}});
    // A module nobody knows is treated as a GL module: its calls never run on the caller's thread.
    needsWorker_ = needsWorker_ || model == nullptr || model->gl;
    // One module without a model is enough to keep the whole chain at the modules' own size.
    allNative_ = allNative_ && model != nullptr && model->nativeSize;
  }
  // Allocated before the try block: if this fails, neither the chain nor the worker exists yet and
  // there is nothing to undo by hand.
  scratch_ = newConvertScratch();
  if (scratch_ == nullptr) throw EngineError(VEXFX_ERROR_NO_MEMORY, "out of memory for the conversion scratch");
  try {
    chain_ = std::make_unique<Chain>(layout_);
    chain_->setGlPossible(needsWorker_);
    ModuleEnvironment& environment = chain_->environment();
    environment.setClock(options.clock);
    if (options.calendar_locked != 0) environment.lockCalendar(options.calendar_start_s);
    if (options.workdir != nullptr) environment.setFolder(options.workdir);
    if (options.news_file != nullptr) environment.redirectFile(kNewsFileName, options.news_file);
    outputFit_ = options.fit;
    // The modules load on the thread that will call them, so even a module's load-time code never runs on
    // the caller's thread when it should not.
    onModuleThread([&] {
      for (const Module& module : modules_) {
        chain_->add(std::make_unique<ModuleLibrary>(module.path, module.name, true));
      }
    });
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the raw scratch
    // pointer has to be freed here. The chain goes first, while the worker its modules loaded on
    // is still there; if that thread cannot run the task, the chain is released on this one.
    if (chain_ != nullptr) {
      try {
        onModuleThread([&] { chain_.reset(); });
      } catch (...) {
        chain_.reset();
      }
    }
    worker_.reset();
    deleteConvertScratch(scratch_);
    throw;
  }
}

Instance::~Instance() {
  try {
    close();
  } catch (...) {
    // Nothing escapes a destructor; close() itself only fails on a worker that cannot run.
  }
}

// Waits for a frame in progress, then releases everything once: a second call, such as the
// destructor's after an explicit close, returns at closed_.
void Instance::close() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (closed_) return;
  closed_ = true;
  // The modules are released and unloaded where they ran: a GL module's unload deletes its contexts.
  onModuleThread([this] { chain_.reset(); });
  // Must come after the chain's release, which runs on this worker.
  worker_.reset();
  deleteConvertScratch(scratch_);
  scratch_ = nullptr;
}

// Call with frameMutex_ held, since closed_ changes under it. Past this check chain_ may be used;
// after close() it is null.
void Instance::checkOpen() const {
  if (closed_) throw EngineError(VEXFX_ERROR_CLOSED, "the instance is closed");
}

// Tasks capture their caller's locals by reference, so the worker's run() must not return before
// the task has ended. The worker is made at the first task, the loading of the modules, and kept
// until close, so later calls reach the modules on the thread they were loaded on.
void Instance::onModuleThread(const std::function<void()>& task) {
  if (!needsWorker_) {
    task();
    return;
  }
  if (worker_ == nullptr) worker_ = std::make_unique<Worker>();
  worker_->run(task);
}

// Runs on the module thread with frameMutex_ held. keyMutex_ is taken inside the callback and not
// around chain_->start, so a key press from another thread does not wait for the whole creation.
// onCreate applies to the recorded state what creation does to the module's settings.
void Instance::startChain() {
  chain_->start([this](size_t i) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    Module& module = modules_[i];
    if (module.model != nullptr && module.model->onCreate != nullptr) module.model->onCreate(module.delivered);
  });
  // Reached only when the start did not throw. From here expectedState no longer adds onCreate
  // itself.
  std::lock_guard<std::mutex> lock(keyMutex_);
  created_ = true;
}

// The delivered states are kept, so the next start applies onCreate to the settings the keys had
// reached.
void Instance::stopChain() {
  chain_->finish();
  std::lock_guard<std::mutex> lock(keyMutex_);
  created_ = false;
}

void Instance::start() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  checkOpen();
  onModuleThread([this] {
    if (!chain_->started()) startChain();
  });
}

void Instance::stop() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  checkOpen();
  restartPending_ = false;  // the next start begins the animation anyway
  onModuleThread([this] { stopChain(); });
}

void Instance::setPixelAspect(int32_t numerator, int32_t denominator) {
  if (numerator < 1 || numerator > kMaxAspectTerm || denominator < 1 || denominator > kMaxAspectTerm) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, "pixel aspect " + std::to_string(numerator) + "/" +
                                                        std::to_string(denominator) + ": each term is 1 to " +
                                                        std::to_string(kMaxAspectTerm));
  }
  // Both terms travel in one 64-bit value, numerator in the high half, so a frame on another
  // thread cannot pair a new numerator with an old denominator: 1/2 is stored as
  // 0x0000000100000002. The range check above keeps both positive, so no sign bits spill into the
  // other half.
  pixelAspect_.store((static_cast<uint64_t>(numerator) << 32) | static_cast<uint32_t>(denominator),
                     std::memory_order_relaxed);
}

void Instance::restart() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  checkOpen();
  // Done before the next frame, with the clock at that frame's time: the modules take the time of
  // StreamOutPlay as the start of their animation, and after a seek the frames start again from theirs.
  restartPending_ = true;
}

void Instance::deliverKeys() {
  std::vector<PendingKey> keys;
  {
    // Taken as one batch, and the states moved on at once, so that a parameter set while the batch is
    // being delivered is computed from where these keys leave the modules.
    std::lock_guard<std::mutex> lock(keyMutex_);
    // The swap empties the queue, so a key pressed from now on waits for the next frame.
    keys.swap(pending_);
    for (const PendingKey& key : keys) {
      for (size_t i = 0; i < modules_.size(); ++i) {
        Module& module = modules_[i];
        if ((key.module < 0 || static_cast<size_t>(key.module) == i) && module.model != nullptr &&
            module.model->onKey != nullptr) {
          module.model->onKey(module.delivered, key.code);
        }
      }
    }
  }
  // keyMutex_ is free again here: the modules may take their time over a key without holding up
  // callers that queue more. Presses go out in the order they were queued.
  for (const PendingKey& key : keys) {
    if (key.module < 0) {
      chain_->deliverKeyToAll(key.code);
    } else {
      chain_->deliverKey(static_cast<size_t>(key.module), key.code);
    }
  }
}

void Instance::convertInput(const vexfx_frame& input, vexfx_fit fit) {
  const auto width = static_cast<int32_t>(chain_->frameWidth());
  const auto height = static_cast<int32_t>(chain_->frameHeight());
  uint16_t* pixels = chain_->framePixels();
  // Set before the early returns, so that each of the three ways in leaves the matching fit for
  // convertOutput: a padded input comes back out cropped.
  outputFit_ = inverseFit(fit);
  if (input.data == pixels) return;  // the caller wrote into the frame itself
  if (input.format == frameFormat_ && input.width == width && input.height == height) {
    // The modules' own format and size: a row copy, no conversion.
    const size_t rowBytes = static_cast<size_t>(width) * 2;
    // Copied row by row because the caller's stride may be larger than a row, while the chain's
    // rows are packed. The frame is indexed in 16-bit pixels and the caller's picture in bytes:
    // row 2 of a 320 wide frame starts at pixel 640, and at byte 2 x stride in the input.
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * width,
                  static_cast<const uint8_t*>(input.data) + static_cast<size_t>(y) * input.stride, rowBytes);
    }
    return;
  }
  const vexfx_frame frame{pixels, width, height, width * 2, frameFormat_};
  const vexfx_status status = convertFrame(input, frame, fit, scratch_, callerAspect(), frameAspect_);
  if (status != VEXFX_OK) throw EngineError(status, "cannot convert the input frame");
}

// The way back of convertInput, with the source and destination aspects swapped. outputFit_ holds
// what the last input, generator or resize left, so a frame run without input still goes out by
// the fit of the picture it came from.
void Instance::convertOutput(const vexfx_frame& output) {
  const auto width = static_cast<int32_t>(chain_->frameWidth());
  const auto height = static_cast<int32_t>(chain_->frameHeight());
  uint16_t* pixels = chain_->framePixels();
  if (output.data == pixels) return;
  if (output.format == frameFormat_ && output.width == width && output.height == height) {
    const size_t rowBytes = static_cast<size_t>(width) * 2;
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(static_cast<uint8_t*>(output.data) + static_cast<size_t>(y) * output.stride,
                  pixels + static_cast<size_t>(y) * width, rowBytes);
    }
    return;
  }
  const vexfx_frame frame{pixels, width, height, width * 2, frameFormat_};
  const vexfx_status status = convertFrame(frame, output, outputFit_, scratch_, frameAspect_, callerAspect());
  if (status != VEXFX_OK) throw EngineError(status, "cannot convert the output frame");
}

void Instance::process(int64_t timestampMs, const vexfx_frame* input, const vexfx_frame* output) {
  char message[256] = "";
  // Both pictures are checked before the lock and before the clock moves, so a refused call leaves
  // the instance as it was.
  if (input != nullptr && checkFrame(input, "input", message, sizeof message) != VEXFX_OK) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, message);
  }
  if (output != nullptr && checkFrame(output, "output", message, sizeof message) != VEXFX_OK) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, message);
  }
  std::lock_guard<std::mutex> lock(frameMutex_);
  checkOpen();
  onModuleThread([&] {
    // Comes first because creating or restarting the modules below may read the clock, and must
    // find this frame's time.
    chain_->environment().setTimestamp(timestampMs);
    uint32_t width = abi::kFrameWidth, height = abi::kFrameHeight;
    // native_ and fit_ can be changed from another thread, so each is read once and the whole
    // frame keeps to that reading.
    const bool native = allNative_ && native_.load(std::memory_order_relaxed);
    if (native && input == nullptr) {
      // No input: the chain runs again on the frame it holds, at the size that frame has.
      width = chain_->frameWidth();
      height = chain_->frameHeight();
    } else if (native && input->width >= kNativeMinimumSide && input->height >= kNativeMinimumSide) {
      // A native chain given a 2 x 2 picture skips this and keeps 320 x 240; the aspect test below
      // then sees that the sizes differ and uses square pixels.
      width = static_cast<uint32_t>(input->width);
      height = static_cast<uint32_t>(input->height);
    }
    const auto fit = static_cast<vexfx_fit>(fit_.load(std::memory_order_relaxed));
    // At its native size the frame holds the caller's own pixels, shaped as they are; else square ones.
    if (!native) {
      frameAspect_ = PixelAspect{};
    } else if (input != nullptr) {
      const bool callers = static_cast<int32_t>(width) == input->width && static_cast<int32_t>(height) == input->height;
      frameAspect_ = callers ? callerAspect() : PixelAspect{};
    }
    // Done before convertInput asks for the pixels and the size. The fit kept from an earlier
    // input no longer applies to a resized frame; convertInput sets it again if there is a new
    // one.
    if (width != chain_->frameWidth() || height != chain_->frameHeight()) {
      chain_->resizeFrame(width, height);
      outputFit_ = fit;
    }
    // A start already begins the animation, so a pending restart is simply dropped then. The flag
    // is cleared after either call returns: if one throws, the restart is still due at the next
    // frame.
    if (!chain_->started()) {
      startChain();
    } else if (restartPending_) {
      chain_->restartPlayback();
    }
    restartPending_ = false;
    // A generator does not read the input, so converting it would be wasted, and its frame goes
    // out with the fit itself, not the inverse. The empty test keeps isGenerator(0) from being
    // asked of a chain without modules.
    const bool generatorFirst = !modules_.empty() && chain_->isGenerator(0);
    if (generatorFirst) {
      outputFit_ = fit;
    } else if (input != nullptr) {
      convertInput(*input, fit);
    }
    // Must follow the start: expectedState counts on queued keys reaching a module after its
    // creation.
    deliverKeys();
    chain_->runModules();
    if (output != nullptr) convertOutput(*output);
  });
}

// Hands out the chain's own buffer, not a copy. The lock ends on return, so a later process writes
// over these pixels and close releases them.
void Instance::framePixels(const uint16_t** pixels, int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  checkOpen();
  *pixels = chain_->framePixels();
  *width = static_cast<int32_t>(chain_->frameWidth());
  *height = static_cast<int32_t>(chain_->frameHeight());
}

// Queues the press without touching the modules. With 3 modules the index may be -1 to 2.
void Instance::key(int32_t moduleIndex, int32_t keyCode) {
  if (moduleIndex < -1 || moduleIndex >= static_cast<int32_t>(modules_.size())) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, "module index " + std::to_string(moduleIndex) +
                                                        " is out of range (the chain has " +
                                                        std::to_string(modules_.size()) + " modules; -1 is all)");
  }
  std::lock_guard<std::mutex> lock(keyMutex_);
  pending_.push_back(PendingKey{moduleIndex, keyCode});
}

// Call with keyMutex_ held. Works on a copy of the delivered state and replays the waiting keys in
// order, so stops and wraps at the ends come out as the model has them. If the delivered level is
// 4 and one waiting key adds 1, the answer is 5, though the module itself is still at 4.
KeyState Instance::expectedState(size_t index) const {
  const Module& module = modules_[index];
  KeyState state = module.delivered;
  if (module.model == nullptr) return state;
  // Not created: the queued keys reach it after the CeateDll of the next start.
  if (!created_ && module.model->onCreate != nullptr) module.model->onCreate(state);
  for (const PendingKey& key : pending_) {
    if ((key.module < 0 || static_cast<size_t>(key.module) == index) && module.model->onKey != nullptr) {
      module.model->onKey(state, key.code);
    }
  }
  return state;
}

// Needs no lock: names and models are fixed once the constructor is done. Unlike key(), it refuses
// -1, since a value belongs to one module. parameterIndex is written only when the name is found.
const ModuleModel& Instance::parameterOf(int32_t moduleIndex, const std::string& name, int& parameterIndex) const {
  if (moduleIndex < 0 || moduleIndex >= static_cast<int32_t>(modules_.size())) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, "module index " + std::to_string(moduleIndex) +
                                                        " is out of range (the chain has " +
                                                        std::to_string(modules_.size()) + " modules)");
  }
  const Module& module = modules_[static_cast<size_t>(moduleIndex)];
  if (module.model == nullptr) {
    throw EngineError(VEXFX_ERROR_NOT_FOUND,
                      "module " + module.name + " has no parameters (no parameter '" + name + "')");
  }
  const auto& parameters = module.model->parameters;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (name == parameters[i].name) {
      parameterIndex = static_cast<int>(i);
      return *module.model;
    }
  }
  throw EngineError(VEXFX_ERROR_NOT_FOUND, "module " + module.name + " has no parameter '" + name + "'");
}

int32_t Instance::parameter(int32_t moduleIndex, const std::string& name) {
  int index = 0;
  const ModuleModel& model = parameterOf(moduleIndex, name, index);
  std::lock_guard<std::mutex> lock(keyMutex_);
  return model.value(expectedState(static_cast<size_t>(moduleIndex)), index);
}

void Instance::setParameter(int32_t moduleIndex, const std::string& name, int32_t value) {
  int index = 0;
  const ModuleModel& model = parameterOf(moduleIndex, name, index);
  const vexfx_parameter_info& info = model.parameters[static_cast<size_t>(index)];
  bool allowed = value >= info.minimum && value <= info.maximum;
  // A list of values replaces the range test: with 1, 2, 4 and 8 listed, 3 lies between the ends
  // but is refused.
  if (info.values != nullptr) {
    allowed = false;
    for (int32_t i = 0; i < info.value_count; ++i) allowed = allowed || info.values[i] == value;
  }
  const std::string what = "module " + modules_[static_cast<size_t>(moduleIndex)].name + ": parameter " + name;
  if (!allowed && info.values != nullptr) {
    std::string listed;
    for (int32_t i = 0; i < info.value_count; ++i) listed += (i > 0 ? ", " : "") + std::to_string(info.values[i]);
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, what + ": " + std::to_string(value) + " is not one of " + listed);
  }
  if (!allowed) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, what + ": " + std::to_string(value) + " is out of range " +
                                                        std::to_string(info.minimum) + ".." +
                                                        std::to_string(info.maximum));
  }
  // Held from computing the starting state until the keys are queued, because a press slipping in
  // between would make them end on another value.
  std::lock_guard<std::mutex> lock(keyMutex_);
  std::vector<int32_t> keys;
  if (!keysToReach(model, expectedState(static_cast<size_t>(moduleIndex)), index, value, keys)) {
    throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT,
                      what + ": " + std::to_string(value) + " cannot be reached with the arrow keys from here");
  }
  // Appended behind the presses expectedState has already counted, so they start from the state
  // they were computed for. When keysToReach fails, nothing has been queued.
  for (const int32_t code : keys) pending_.push_back(PendingKey{moduleIndex, code});
}

}  // namespace vexfx::engine
