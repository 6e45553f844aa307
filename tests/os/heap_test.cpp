// Large blocks of the platform heap: any size from just under a huge page upwards is
// usable to its last byte and freeable, a zero-filled one reads as zeros even when its
// memory held other bytes before, and each counts as one allocation for the countdown.
#include "os/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace corvane {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
const size_t kSizes[] = {2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 3459543, 16 * kMiB + 1};

bool AllZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Zero-filled blocks of every size, each made right after a block of the same size was
// filled with other bytes and freed; false at the first that is not all zeros.
bool ZeroedAfterDirtyBlocks() {
    for (size_t size : kSizes) {
        auto* dirty = static_cast<uint8_t*>(PlatformAllocate(size));
        if (dirty == nullptr) return false;
        std::memset(dirty, 0xA5, size);
        PlatformFree(dirty);
        auto* zeroed = static_cast<uint8_t*>(PlatformAllocateZeroed(size));
        if (zeroed == nullptr || !AllZero(zeroed, size)) return false;
        std::memset(zeroed, 0x5A, size);  // usable to its last byte
        PlatformFree(zeroed);
    }
    return true;
}

TEST(HeapTest, LargeBlocksAreUsableToTheEndAndZeroedWhenAsked) {
    EXPECT_TRUE(ZeroedAfterDirtyBlocks());
    for (size_t size : kSizes) {
        auto* block = static_cast<uint8_t*>(PlatformAllocate(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        block[0] = 1;
        block[size - 1] = 2;
        EXPECT_EQ(block[0] + block[size - 1], 3);
        PlatformFree(block);
    }
}

// Zero-filled blocks of every size, all made before any is freed; false unless each
// reads as zeros.
bool ZeroedTogether() {
    uint8_t* blocks[std::size(kSizes)] = {};
    bool zeroed = true;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        blocks[i] = static_cast<uint8_t*>(PlatformAllocateZeroed(kSizes[i]));
        zeroed = zeroed && blocks[i] != nullptr && AllZero(blocks[i], kSizes[i]);
    }
    for (uint8_t* block : blocks) PlatformFree(block);
    return zeroed;
}

// A fresh process, before any large block was freed, where the C library's heap holds
// memory filled with other bytes that the first large blocks may be carved from.
TEST(HeapTest, FirstLargeBlocksOfAProcessAreZeroedWhenAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A freed mapping of 31 MiB makes the C library keep later large blocks in
            // its heap; 28 MiB of it is then filled and returned to the heap. (Called
            // through a volatile pointer, so that the compiler cannot drop the pairs.)
            void* (*volatile allocate)(size_t) = std::malloc;
            std::free(allocate(31 * kMiB));
            auto* heap = static_cast<uint8_t*>(allocate(28 * kMiB));
            if (heap != nullptr) std::fill(heap, heap + 28 * kMiB, uint8_t{0xA5});
            std::free(heap);
            std::exit(ZeroedTogether() && ZeroedAfterDirtyBlocks() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HeapTest, LargeBlocksCountOnceAndFailAsNull) {
    for (size_t size : kSizes) {
        {
            ScopedAllocationFailure noMemory(0);
            EXPECT_EQ(PlatformAllocate(size), nullptr) << size;
            EXPECT_EQ(PlatformAllocateZeroed(size), nullptr) << size;
        }
        ScopedAllocationFailure one(1);
        void* block = PlatformAllocateZeroed(size);
        EXPECT_NE(block, nullptr) << size;
        EXPECT_EQ(PlatformAllocate(size), nullptr) << size;
        PlatformFree(block);
    }
}

}  // namespace
}  // namespace corvane
