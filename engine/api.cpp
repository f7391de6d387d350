// The C API: handles, the last error of each thread, and the checks of every argument before it reaches
// the engine's classes.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/binding.h"
#include "engine/chain.h"
#include "engine/convert.h"
#include "engine/error.h"
#include "engine/instance.h"
#include "engine/log.h"
#include "engine/module_loader.h"
#include "engine/parameters.h"
#include "engine/thumbnail.h"
#include "vexfx/vexfx.h"

namespace vexfx::engine {

namespace {

// Plain bytes, so that no destructor is registered for any thread.
thread_local char lastError[512] = "";

void setError(const char* message) {
  size_t n = 0;
  // One line: a line break from anywhere below becomes a space.
  for (; message[n] != '\0' && n + 1 < sizeof lastError; ++n) {
    lastError[n] = (message[n] == '\n' || message[n] == '\r') ? ' ' : message[n];
  }
  lastError[n] = '\0';
}

template <class F>
vexfx_status guarded(F&& body) {
  try {
    lastError[0] = '\0';
    body();
    return VEXFX_OK;
  } catch (const EngineError& error) {
    setError(error.what());
    return error.status();
  } catch (const std::bad_alloc&) {
    setError("out of memory");
    return VEXFX_ERROR_NO_MEMORY;
  } catch (const std::exception& error) {
    setError(error.what());
    return VEXFX_ERROR_INTERNAL;
  } catch (...) {
    setError("unknown internal error");
    return VEXFX_ERROR_INTERNAL;
  }
}

void require(bool condition, const std::string& message) {
  if (!condition) throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, message);
}

// Copies `text` into a caller's buffer of `capacity` bytes, cut and always terminated.
void copyOut(const std::string& text, char* out, size_t capacity) {
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// ---- instances ----

std::mutex tableMutex;
std::map<vexfx_instance, std::shared_ptr<Instance>>& table() {
  static auto* instances = new std::map<vexfx_instance, std::shared_ptr<Instance>>();
  return *instances;
}
vexfx_instance nextHandle = 1;  // never reused: 2^64 opens do not happen

std::shared_ptr<Instance> find(vexfx_instance handle) {
  std::lock_guard<std::mutex> lock(tableMutex);
  const auto found = table().find(handle);
  if (found == table().end()) {
    throw EngineError(VEXFX_ERROR_CLOSED, "instance " + std::to_string(handle) + " is closed or was never opened");
  }
  return found->second;
}

// ---- modules ----

std::mutex listingMutex;
std::vector<std::string>& listing() {
  static auto* names = new std::vector<std::string>();
  return *names;
}

// Runs `task` where the module's calls may run: a module the table does not know, or a GL module, is
// asked on a thread of its own, never on the caller's (whose GL state it could disturb).
void onModuleThreadFor(const std::string& path, const std::function<void()>& task) {
  const ModuleModel* model = findModuleModel(moduleNameOf(path));
  if (model != nullptr && !model->gl) {
    task();
    return;
  }
  Worker worker;
  worker.run(task);
}

void fillParameter(const vexfx_parameter_info& from, vexfx_parameter_info* to) { *to = from; }

// The module's answers and the table's words. CheckDll reads the published binding, so asking it means
// the registry lock, the binding written and (at the first publishing of the process) the probe of
// offscreen GL; without it (checkDll -1) a module costs one load of its private copy and nothing else.
void describeModule(const char* nameOrPath, bool askCheckDll, vexfx_module_info* info) {
  require(nameOrPath != nullptr, "module: null pointer");
  require(info != nullptr, "info: null pointer");
  const std::string path = resolveModulePath(nameOrPath);
  vexfx_module_info out{};
  onModuleThreadFor(path, [&] {
    Chain chain(VEX_RGB565);
    const ModuleModel* gating = findModuleModel(moduleNameOf(path));
    chain.setGlPossible(gating == nullptr || gating->gl);
    chain.add(std::make_unique<ModuleLibrary>(path, nameOrPath, true));
    ModuleAnswers answers = askModule(*chain.modules()[0]);
    answers.checkDll = -1;
    if (askCheckDll) {
      try {
        answers = chain.query()[0];
      } catch (const EngineError& error) {
        if (error.status() != VEXFX_ERROR_REGISTRY) throw;
        answers.checkDll = -1;
        logLine(1, std::string("module ") + nameOrPath + ": CheckDll not asked: " + error.what());
      }
    }
    copyOut(moduleNameOf(path), out.name, sizeof out.name);
    copyOut(answers.displayName, out.display_name, sizeof out.display_name);
    out.type = answers.type;
    out.kind = answers.type == vexfx::abi::kTypeGenerator ? VEXFX_KIND_GENERATOR : VEXFX_KIND_EFFECT;
    out.version = answers.version;
    out.capability = answers.capability;
    out.check_dll = answers.checkDll;
  });
  if (const ModuleModel* model = findModuleModel(moduleNameOf(path))) {
    out.native_size = model->nativeSize ? 1 : 0;
    out.parameter_count = static_cast<int32_t>(model->parameters.size());
    copyOut(model->description != nullptr ? model->description : "", out.description, sizeof out.description);
  }
  *info = out;
}

// The parameter table's model of a module named as the table calls take it ("edge", "edge.so", a path).
const ModuleModel& tableModel(const char* module_name) {
  require(module_name != nullptr, "module: null pointer");
  const std::string name = moduleNameOf(module_name);
  const ModuleModel* model = findModuleModel(name);
  if (model == nullptr) throw EngineError(VEXFX_ERROR_NOT_FOUND, "module " + name + " is not in the parameter table");
  return *model;
}

}  // namespace

}  // namespace vexfx::engine

using namespace vexfx::engine;

extern "C" {

VEXFX_API const char* vexfx_last_error(void) { return lastError; }

VEXFX_API const char* vexfx_version(void) {
#define VEXFX_STRING_OF(x) #x
#define VEXFX_VERSION_STRING(a, b, c) VEXFX_STRING_OF(a) "." VEXFX_STRING_OF(b) "." VEXFX_STRING_OF(c)
  return VEXFX_VERSION_STRING(VEXFX_VERSION_MAJOR, VEXFX_VERSION_MINOR, VEXFX_VERSION_PATCH);
}

VEXFX_API const char* vexfx_status_name(vexfx_status status) {
  switch (status) {
    case VEXFX_OK:
      return "ok";
    case VEXFX_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case VEXFX_ERROR_NOT_FOUND:
      return "not found";
    case VEXFX_ERROR_NOT_A_MODULE:
      return "not a module";
    case VEXFX_ERROR_CANNOT_RUN:
      return "cannot run";
    case VEXFX_ERROR_CREATE_FAILED:
      return "create failed";
    case VEXFX_ERROR_CLOSED:
      return "closed";
    case VEXFX_ERROR_NO_MEMORY:
      return "out of memory";
    case VEXFX_ERROR_REGISTRY:
      return "registry";
    case VEXFX_ERROR_INTERRUPTED:
      return "interrupted";
    case VEXFX_ERROR_INTERNAL:
      return "internal error";
  }
  return "unknown status";
}

VEXFX_API void vexfx_set_log_callback(vexfx_log_callback callback, void* context) { setLogCallback(callback, context); }

VEXFX_API vexfx_status vexfx_add_module_folder(const char* folder) {
  return guarded([&] {
    require(folder != nullptr && *folder != '\0', "module folder: null or empty");
    addModuleFolder(folder);
  });
}

VEXFX_API vexfx_status vexfx_module_folders(size_t* count) {
  return guarded([&] {
    require(count != nullptr, "count: null pointer");
    *count = moduleSearchFolders().size();
  });
}

VEXFX_API vexfx_status vexfx_module_folder(size_t index, char* folder, size_t capacity) {
  return guarded([&] {
    require(folder != nullptr && capacity > 0, "folder: null pointer or zero capacity");
    const std::vector<std::string> folders = moduleSearchFolders();
    require(index < folders.size(), "module folder index " + std::to_string(index) + " is out of range (there are " +
                                        std::to_string(folders.size()) + ")");
    copyOut(folders[index], folder, capacity);
  });
}

VEXFX_API vexfx_status vexfx_list_modules(size_t* count) {
  return guarded([&] {
    require(count != nullptr, "count: null pointer");
    std::vector<std::string> names;
    for (const std::string& path : findAllModules()) names.push_back(moduleNameOf(path));
    std::lock_guard<std::mutex> lock(listingMutex);
    listing() = std::move(names);
    *count = listing().size();
  });
}

VEXFX_API vexfx_status vexfx_module_name(size_t index, char* name, size_t capacity) {
  return guarded([&] {
    require(name != nullptr && capacity > 0, "name: null pointer or zero capacity");
    std::lock_guard<std::mutex> lock(listingMutex);
    require(index < listing().size(), "module index " + std::to_string(index) + " is out of range (the listing has " +
                                          std::to_string(listing().size()) + "; call vexfx_list_modules first)");
    copyOut(listing()[index], name, capacity);
  });
}

VEXFX_API vexfx_status vexfx_resolve_module(const char* name_or_path, char* path, size_t capacity) {
  return guarded([&] {
    require(name_or_path != nullptr, "module: null pointer");
    require(path != nullptr && capacity > 0, "path: null pointer or zero capacity");
    copyOut(resolveModulePath(name_or_path), path, capacity);
  });
}

VEXFX_API vexfx_status vexfx_module_info_get(const char* name_or_path, vexfx_module_info* info) {
  return guarded([&] { describeModule(name_or_path, true, info); });
}

VEXFX_API vexfx_status vexfx_module_describe(const char* name_or_path, vexfx_module_info* info) {
  return guarded([&] { describeModule(name_or_path, false, info); });
}

VEXFX_API vexfx_status vexfx_module_table_info(const char* module_name, vexfx_module_info* info) {
  return guarded([&] {
    require(module_name != nullptr, "module: null pointer");
    require(info != nullptr, "info: null pointer");
    const ModuleModel* model = &tableModel(module_name);
    const std::string name = model->name;
    vexfx_module_info out{};
    copyOut(name, out.name, sizeof out.name);
    copyOut(name, out.display_name, sizeof out.display_name);
    out.kind = model->kind;
    out.native_size = model->nativeSize ? 1 : 0;
    out.parameter_count = static_cast<int32_t>(model->parameters.size());
    copyOut(model->description != nullptr ? model->description : "", out.description, sizeof out.description);
    *info = out;
  });
}

VEXFX_API vexfx_status vexfx_module_reads_news_file(const char* module_name, int32_t* reads) {
  return guarded([&] {
    require(module_name != nullptr, "module: null pointer");
    require(reads != nullptr, "reads: null pointer");
    const ModuleModel& model = tableModel(module_name);
    *reads = model.readsNewsFile ? 1 : 0;
  });
}

VEXFX_API vexfx_status vexfx_module_thumbnail(const char* name_or_path, uint8_t rgba[1200]) {
  return guarded([&] {
    require(name_or_path != nullptr, "module: null pointer");
    require(rgba != nullptr, "rgba: null pointer");
    const std::string path = resolveModulePath(name_or_path);
    uint8_t decoded[kThumbnailWidth * kThumbnailHeight * 4];
    bool ok = false;
    onModuleThreadFor(path, [&] {
      const ModuleLibrary library(path, name_or_path, true);
      ok = decodeThumbnail(library.thumbnail(), decoded);
    });
    if (!ok) {
      throw EngineError(VEXFX_ERROR_NOT_A_MODULE,
                        std::string("module ") + name_or_path + ": the thumbnail is not a 20 x 15 4-bit bitmap");
    }
    std::memcpy(rgba, decoded, sizeof decoded);
  });
}

VEXFX_API vexfx_status vexfx_module_parameter(const char* module_name, int32_t index, vexfx_parameter_info* info) {
  return guarded([&] {
    require(module_name != nullptr, "module: null pointer");
    require(info != nullptr, "info: null pointer");
    const std::string name = moduleNameOf(module_name);
    const ModuleModel* model = findModuleModel(name);
    if (model == nullptr) throw EngineError(VEXFX_ERROR_NOT_FOUND, "module " + name + " has no parameter table");
    require(index >= 0 && index < static_cast<int32_t>(model->parameters.size()),
            "module " + name + ": parameter index " + std::to_string(index) + " is out of range (it has " +
                std::to_string(model->parameters.size()) + ")");
    fillParameter(model->parameters[static_cast<size_t>(index)], info);
  });
}

VEXFX_API void vexfx_options_init(vexfx_options* options) {
  if (options == nullptr) return;
  *options = vexfx_options{};
  options->struct_size = sizeof(vexfx_options);
  options->layout = VEXFX_FORMAT_RGB565;
  options->fit = VEXFX_FIT_PAD;
  options->native_size = 0;
  options->clock = VEXFX_CLOCK_FRAME;
  options->calendar_locked = 0;
  options->calendar_start_s = 0;
  options->workdir = nullptr;
  options->news_file = nullptr;
}

VEXFX_API vexfx_status vexfx_open(const char* const* modules, size_t count, const vexfx_options* options,
                                  vexfx_instance* instance) {
  return guarded([&] {
    require(instance != nullptr, "instance: null pointer");
    *instance = 0;
    require(count == 0 || modules != nullptr, "modules: null pointer");
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
      require(modules[i] != nullptr, "module " + std::to_string(i) + ": null pointer");
      names.emplace_back(modules[i]);
    }
    vexfx_options settings;
    vexfx_options_init(&settings);
    if (options != nullptr) {
      // An older caller's shorter structure: the fields it knows, defaults for the rest.
      require(options->struct_size >= offsetof(vexfx_options, fit) && options->struct_size <= sizeof(vexfx_options),
              "options.struct_size " + std::to_string(options->struct_size) + " is not one this libvexfx knows (" +
                  std::to_string(sizeof(vexfx_options)) + "; use vexfx_options_init)");
      std::memcpy(&settings, options, options->struct_size);
    }
    const int32_t layout = enumValue(settings.layout), fit = enumValue(settings.fit);
    const int32_t clock = enumValue(settings.clock);
    require(layout == VEXFX_FORMAT_RGB565 || layout == VEXFX_FORMAT_RGB555,
            "options.layout " + std::to_string(layout) + " is not RGB565 or RGB555");
    require(fit >= VEXFX_FIT_STRETCH && fit <= VEXFX_FIT_CROP,
            "options.fit " + std::to_string(fit) + " is not stretch, pad or crop");
    require(clock == VEXFX_CLOCK_FRAME || clock == VEXFX_CLOCK_REAL,
            "options.clock " + std::to_string(clock) + " is not frame or real");
    auto made = std::make_shared<Instance>(names, settings);
    std::lock_guard<std::mutex> lock(tableMutex);
    const vexfx_instance handle = nextHandle++;
    table().emplace(handle, std::move(made));
    *instance = handle;
  });
}

VEXFX_API vexfx_status vexfx_close(vexfx_instance instance) {
  return guarded([&] {
    std::shared_ptr<Instance> closing;
    {
      std::lock_guard<std::mutex> lock(tableMutex);
      const auto found = table().find(instance);
      if (found == table().end()) {
        throw EngineError(VEXFX_ERROR_CLOSED,
                          "instance " + std::to_string(instance) + " is closed or was never opened");
      }
      closing = std::move(found->second);
      table().erase(found);
    }
    // A call in progress on another thread holds its own reference and is waited for.
    closing->close();
  });
}

VEXFX_API vexfx_status vexfx_start(vexfx_instance instance) {
  return guarded([&] { find(instance)->start(); });
}

VEXFX_API vexfx_status vexfx_stop(vexfx_instance instance) {
  return guarded([&] { find(instance)->stop(); });
}

VEXFX_API vexfx_status vexfx_restart(vexfx_instance instance) {
  return guarded([&] { find(instance)->restart(); });
}

VEXFX_API vexfx_status vexfx_process(vexfx_instance instance, int64_t timestamp_ms, const vexfx_frame* input,
                                     const vexfx_frame* output) {
  return guarded([&] { find(instance)->process(timestamp_ms, input, output); });
}

VEXFX_API vexfx_status vexfx_frame_pixels(vexfx_instance instance, const uint16_t** pixels, int32_t* width,
                                          int32_t* height) {
  return guarded([&] {
    require(pixels != nullptr && width != nullptr && height != nullptr, "pixels, width, height: null pointer");
    find(instance)->framePixels(pixels, width, height);
  });
}

VEXFX_API vexfx_status vexfx_key(vexfx_instance instance, int32_t module_index, int32_t key_code) {
  return guarded([&] { find(instance)->key(module_index, key_code); });
}

VEXFX_API vexfx_status vexfx_get_parameter(vexfx_instance instance, int32_t module_index, const char* name,
                                           int32_t* value) {
  return guarded([&] {
    require(name != nullptr, "parameter name: null pointer");
    require(value != nullptr, "value: null pointer");
    *value = find(instance)->parameter(module_index, name);
  });
}

VEXFX_API vexfx_status vexfx_set_parameter(vexfx_instance instance, int32_t module_index, const char* name,
                                           int32_t value) {
  return guarded([&] {
    require(name != nullptr, "parameter name: null pointer");
    find(instance)->setParameter(module_index, name, value);
  });
}

VEXFX_API vexfx_status vexfx_set_fit(vexfx_instance instance, vexfx_fit fit) {
  return guarded([&] {
    const int32_t value = enumValue(fit);
    require(value >= VEXFX_FIT_STRETCH && value <= VEXFX_FIT_CROP,
            "fit " + std::to_string(value) + " is not stretch, pad or crop");
    find(instance)->setFit(fit);
  });
}

VEXFX_API vexfx_status vexfx_set_native_size(vexfx_instance instance, int32_t native_size) {
  return guarded([&] { find(instance)->setNativeSize(native_size != 0); });
}

VEXFX_API vexfx_status vexfx_set_pixel_aspect(vexfx_instance instance, int32_t numerator, int32_t denominator) {
  return guarded([&] { find(instance)->setPixelAspect(numerator, denominator); });
}

VEXFX_API void vexfx_interrupt(int32_t interrupted) { setInterrupted(interrupted != 0); }

VEXFX_API vexfx_status vexfx_convert(const vexfx_frame* source, const vexfx_frame* destination, vexfx_fit fit) {
  return guarded([&] {
    char message[256] = "";
    if (checkFrame(source, "source", message, sizeof message) != VEXFX_OK ||
        checkFrame(destination, "destination", message, sizeof message) != VEXFX_OK) {
      throw EngineError(VEXFX_ERROR_INVALID_ARGUMENT, message);
    }
    const int32_t value = enumValue(fit);
    require(value >= VEXFX_FIT_STRETCH && value <= VEXFX_FIT_CROP,
            "fit " + std::to_string(value) + " is not stretch, pad or crop");
    std::unique_ptr<ConvertScratch, void (*)(ConvertScratch*)> scratch(newConvertScratch(), &deleteConvertScratch);
    if (scratch == nullptr) throw EngineError(VEXFX_ERROR_NO_MEMORY, "out of memory for the conversion scratch");
    const vexfx_status status = convertFrame(*source, *destination, fit, scratch.get());
    if (status != VEXFX_OK) throw EngineError(status, "the conversion failed");
  });
}

}  // extern "C"
