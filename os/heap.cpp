// The platform heap over the C library's allocator, with the per-thread countdown that
// simulates running out of memory. The countdown is -1 when no failure is simulated.
#include "os/heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#endif

namespace corvane {

namespace {

thread_local long allocationsLeft = -1;

bool AllocationAllowed() noexcept {
    if (allocationsLeft < 0) return true;
    if (allocationsLeft == 0) return false;
    --allocationsLeft;
    return true;
}

#if defined(__linux__)
// Large blocks (an archive's bytes, a member's unpacked bytes) are written from end to end
// right after they are made. Fresh memory touched in 4 KiB pages costs one fault per page,
// which for a 16 MiB member is a fifth of the time of unpacking it; in 2 MiB pages it costs
// one per 512. The kernel grants such transparent huge pages to ranges that ask for them,
// and only where a whole 2 MiB-aligned range lies in the mapping and none of it has been
// touched yet.
//
// So the first large blocks of a process start on a 2 MiB boundary and cover whole 2 MiB
// pages (at most one huge page beyond the size asked for is ever touched), and the C
// library's bookkeeping lies outside them. Once a large block has been freed, the C
// library keeps large blocks in its heap for reuse, already faulted in, and an aligned
// block would defeat that (it is mapped and unmapped afresh each time); from then on,
// large blocks come from malloc as any other, and only ask for huge pages where their
// memory is still fresh. Either way std::free releases every block.
constexpr size_t kPageBytes = 4096;
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kLargeBlockBytes = kHugePageBytes;

std::atomic<bool> largeBlockFreed{false};

uintptr_t RoundDown(uintptr_t value, size_t unit) noexcept {
    return value & ~static_cast<uintptr_t>(unit - 1);
}

uintptr_t RoundUp(uintptr_t value, size_t unit) noexcept {
    return RoundDown(value + unit - 1, unit);
}

// Asks for huge pages over the pages that hold [block, block + size). Advice only: a
// kernel without the feature refuses it and the block stays as it was.
void AdviseHugePages(void* block, size_t size) noexcept {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = RoundDown(start, kPageBytes);
    madvise(reinterpret_cast<void*>(first), RoundUp(start + size, kPageBytes) - first,
            MADV_HUGEPAGE);
}

void* AllocateLarge(size_t size, bool zeroed) noexcept {
    if (largeBlockFreed.load(std::memory_order_relaxed)) {
        void* block = zeroed ? std::calloc(size, 1) : std::malloc(size);
        if (block != nullptr) AdviseHugePages(block, size);
        return block;
    }
    const size_t rounded = RoundUp(size, kHugePageBytes);
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (block == nullptr) return nullptr;
    // The block is private anonymous memory whose pages it alone covers, so dropping them
    // zero-fills it without touching any (memory fresh from the system has none to drop).
    if (zeroed && madvise(block, rounded, MADV_DONTNEED) != 0) std::memset(block, 0, size);
    AdviseHugePages(block, rounded);
    return block;
}

void NoteFree(void* block) noexcept {
    if (block != nullptr && !largeBlockFreed.load(std::memory_order_relaxed) &&
        malloc_usable_size(block) >= kLargeBlockBytes)
        largeBlockFreed.store(true, std::memory_order_relaxed);
}
#endif

}  // namespace

void* PlatformAllocate(size_t size) noexcept {
    if (!AllocationAllowed()) return nullptr;
#if defined(__linux__)
    if (size >= kLargeBlockBytes) return AllocateLarge(size, false);
#endif
    return std::malloc(size == 0 ? 1 : size);
}

void* PlatformAllocateZeroed(size_t size) noexcept {
    if (!AllocationAllowed()) return nullptr;
#if defined(__linux__)
    if (size >= kLargeBlockBytes) return AllocateLarge(size, true);
#endif
    return std::calloc(size == 0 ? 1 : size, 1);
}

void PlatformFree(void* block) noexcept {
#if defined(__linux__)
    NoteFree(block);
#endif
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
