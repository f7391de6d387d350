// Memory for pictures (surface pixels, DIB sections) mapped straight from the kernel, one mapping each,
// and returned to it whole when freed.
//
// Modules make their surfaces and bitmaps in CeateDll and free them in ReleaseDll. From the C heap, a
// 320 x 240 surface (150 KB, above malloc's mmap threshold only until the first one is freed, which
// raises the threshold) sits in the main arena; a host that keeps a few bytes of its own after each
// reload pins the freed block under them, and the next surface takes fresh memory: 150 KB more resident
// per reload. A mapping of its own leaves no hole behind.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vex {

#if defined(__SANITIZE_ADDRESS__)
#define VEX_PAGE_MEMORY_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEX_PAGE_MEMORY_FROM_HEAP 1
#endif
#endif

#if defined(VEX_PAGE_MEMORY_FROM_HEAP)
// Under AddressSanitizer pictures come from the heap after all, where its guard zones catch a write
// past the last row; in a mapping, the rest of the last page would take it silently.
inline constexpr std::align_val_t kPictureAlignment{64};
inline void* mapPages(size_t bytes) {
  void* p = ::operator new(bytes == 0 ? 1 : bytes, kPictureAlignment, std::nothrow);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}
inline void unmapPages(void* p, size_t) { ::operator delete(p, kPictureAlignment); }
#else
// Zeroed and page-aligned (so also cache-line aligned); null when the kernel has no memory to give.
inline void* mapPages(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

inline void unmapPages(void* p, size_t bytes) {
  if (p != nullptr) munmap(p, bytes == 0 ? 1 : bytes);
}
#endif

template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = mapPages(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { unmapPages(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PageAllocator<U>&) const {
    return true;
  }
};

// Bytes of a mapping of their own, with the size to unmap them by.
struct PageDeleter {
  size_t bytes = 0;
  void operator()(uint8_t* p) const { unmapPages(p, bytes); }
};
using PageBytes = std::unique_ptr<uint8_t[], PageDeleter>;

inline PageBytes mapBytes(size_t bytes) {
  return PageBytes(static_cast<uint8_t*>(mapPages(bytes)), PageDeleter{bytes});
}

}  // namespace vex
