// The in-memory byte stream through which every byte of the component travels:
// archive input, packed member bytes, decoder output and encoder output.
//
// A memory file owns one contiguous buffer, grows it on demand and keeps a length
// (the valid bytes) and a position (the next byte to read or write). Reads never
// fail: they deliver what is there. Growth that cannot be satisfied throws
// std::bad_alloc, which the object boundary turns into a report.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace corvane {

class MemoryFile {
public:
    static constexpr uint32_t kGrowBy = 1024;

    explicit MemoryFile(uint32_t growBy = kGrowBy) : growBy_(growBy == 0 ? kGrowBy : growBy) {}
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Copies all count bytes at the position; the length becomes at least the new position.
    void Write(const void* buffer, uint32_t count) {
        if (count == 0) return;
        const uint64_t end = position_ + count;
        if (end > capacity_) Grow(end);
        std::memcpy(bytes_.get() + position_, buffer, count);
        position_ = end;
        if (end > length_) length_ = end;
    }

    // Copies min(count, length - position) bytes; returns that number (0 at the end).
    uint32_t Read(void* buffer, uint32_t count) {
        const uint64_t left = length_ - position_;
        const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
        if (n != 0) std::memcpy(buffer, bytes_.get() + position_, n);
        position_ += n;
        return n;
    }

    // One-byte read for the decoders' hot paths; false at the end, byte untouched.
    bool ReadByte(uint8_t& byte) {
        if (position_ >= length_) return false;
        byte = bytes_[position_++];
        return true;
    }

    void SeekToStart() { position_ = 0; }
    uint64_t GetLength() const { return length_; }
    uint64_t GetPosition() const { return position_; }

    // New bytes (when the file is lengthened) read as zero.
    void SetLength(uint64_t length) {
        if (length > capacity_) Grow(length);
        if (length > length_) std::memset(bytes_.get() + length_, 0, length - length_);
        length_ = length;
        if (position_ > length_) position_ = length_;
    }

    // Releases the contents; the file is empty afterwards.
    void Close() {
        bytes_.reset();
        capacity_ = length_ = position_ = 0;
    }

    // The valid bytes, for callers that hand the whole contents on at once.
    const uint8_t* Data() const { return bytes_.get(); }

private:
    void Grow(uint64_t needed);

    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t capacity_ = 0;
    uint64_t length_ = 0;
    uint64_t position_ = 0;
    uint32_t growBy_;
};

}  // namespace corvane
