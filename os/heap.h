// The heap the automation runtime and the component's objects share. Strings, safe
// arrays, task memory, error objects and the objects made by ComObject all come from
// PlatformAllocate, so that one place decides when memory runs out (on Linux it is built
// into the platform library, so there is one per process). A failed allocation returns null; callers turn that into
// E_OUTOFMEMORY or a null result, never into an exception.
//
// ScopedAllocationFailure is the seam through which tests reach the out-of-memory paths:
// while one is alive, the constructing thread's allocations succeed `allowed` more times
// and then fail. Other threads are unaffected.
#pragma once

#include <cstddef>

namespace corvane {

// Block of at least `size` bytes (size 0 gives a usable non-null block), aligned for any
// scalar type; null when memory runs out or a failure is being simulated.
void* PlatformAllocate(size_t size) noexcept;

// Zero-filled form of PlatformAllocate.
void* PlatformAllocateZeroed(size_t size) noexcept;

// Frees a block from PlatformAllocate; null is ignored.
void PlatformFree(void* block) noexcept;

class ScopedAllocationFailure {
  public:
    explicit ScopedAllocationFailure(unsigned allowed) noexcept;
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

  private:
    long previous_;
};

}  // namespace corvane
