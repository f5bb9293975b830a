#pragma once
// An allocator for picture-sized buffers: each large one is a mapping of its
// own, given back to the system the moment it is freed. From the heap, a
// freed picture would stay resident: the heaps keep a few frames' worth of
// free memory at their top so that frame surfaces are not faulted in afresh
// on every frame, and a worker thread's heap is only trimmed beyond that.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace platform {

template <class T>
struct PixelAllocator {
  using value_type = T;
  // Below this, the heap: a small picture (an icon) costs less there.
  static constexpr std::size_t kMappedFrom = 128 * 1024;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) ::operator delete(p);
    else ::munmap(p, bytes);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

// Picture pixels, 4 bytes each.
using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

}  // namespace platform
