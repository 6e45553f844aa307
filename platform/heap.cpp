// The platform heap over the C library's allocator, with the per-thread countdown that
// simulates running out of memory. The countdown is -1 when no failure is simulated.
#include "platform/heap.h"

#include <cstdlib>

namespace corvane {

namespace {

thread_local long allocationsLeft = -1;

bool AllocationAllowed() noexcept {
    if (allocationsLeft < 0) return true;
    if (allocationsLeft == 0) return false;
    --allocationsLeft;
    return true;
}

}  // namespace

void* PlatformAllocate(size_t size) noexcept {
    if (!AllocationAllowed()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* PlatformAllocateZeroed(size_t size) noexcept {
    if (!AllocationAllowed()) return nullptr;
    return std::calloc(size == 0 ? 1 : size, 1);
}

void PlatformFree(void* block) noexcept {
    std::free(block);
}

ScopedAllocationFailure::ScopedAllocationFailure(unsigned allowed) noexcept
    : previous_(allocationsLeft) {
    allocationsLeft = static_cast<long>(allowed);
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
    allocationsLeft = previous_;
}

}  // namespace corvane
