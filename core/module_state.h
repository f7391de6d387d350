// Module-wide state, kept the same way in every module.
//
// A loaded module is one instance, so its state lives at namespace scope in the module's own files, one
// variable per thing, at its initial value when the library is loaded:
// - plain values (speeds, phases, key settings, clock readings) are plain variables;
// - every object or platform surface the module makes is held in a ModuleState. ReleaseDll resets the
//   ones it releases (which survive ReleaseDll is each module's own rule), and whatever is still held
//   when the library is unloaded is freed then, so a host that unloads without ReleaseDll leaks nothing.
//
// ModuleState has a constant-initialised constructor: the holder is valid before any code of the module
// runs, whatever the order in which the library's initialisers run.
#pragma once

#include <new>
#include <utility>

#include "vexplatform/ddraw.h"

namespace vexfx {

// How a held object is freed: objects made with the ordinary allocator are destroyed through their
// (virtual) destructor, surfaces are released.
template <class T>
struct DeleteOwned {
  void operator()(T* object) const { delete object; }
};
struct ReleaseSurface {
  void operator()(IDirectDrawSurface* surface) const { surface->Release(); }
};

template <class T, class Free = DeleteOwned<T>>
class ModuleState {
 public:
  constexpr ModuleState() = default;
  ~ModuleState() { reset(); }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Frees the held object (if any) and makes a new one with the ordinary allocator; the new object, or
  // null when it could not be allocated (the state is then empty).
  template <class... Args>
  T* make(Args&&... args) {
    reset();
    object_ = new (std::nothrow) T(std::forward<Args>(args)...);
    return object_;
  }

  // Frees the held object (if any) and holds `object` instead (null: nothing).
  void adopt(T* object) {
    reset();
    object_ = object;
  }

  // Frees the held object, if any; the state is empty afterwards, also while the object is being freed.
  void reset() {
    T* held = object_;
    object_ = nullptr;
    if (held != nullptr) Free{}(held);
  }

 private:
  T* object_ = nullptr;
};

// A surface the module made through the host's DirectDraw object (its WorkSurface, the sphere module's
// ScaledSurface).
using SurfaceState = ModuleState<IDirectDrawSurface, ReleaseSurface>;

}  // namespace vexfx
