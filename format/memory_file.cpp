// Growth of a memory file: geometric, so that a file written in many small pieces costs
// linear time, and rounded up to the file's growth increment.
#include "format/memory_file.h"

#include <limits>
#include <new>

namespace corvane {

void MemoryFile::Grow(uint64_t needed) {
    if (needed > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
    uint64_t capacity = capacity_ + capacity_ / 2;
    if (capacity < needed) capacity = needed;
    capacity = (capacity + growBy_ - 1) / growBy_ * growBy_;
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(capacity)]);
    if (stored_ != 0) std::memcpy(bytes.get(), bytes_.get(), static_cast<size_t>(stored_));
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

}  // namespace corvane
