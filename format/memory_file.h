// The in-memory byte stream through which every byte of the component travels:
// archive input, packed member bytes, decoder output and encoder output.
//
// A memory file owns one contiguous buffer, grows it on demand and keeps a length
// (the valid bytes) and a position (the next byte to read or write). Reads never
// fail: they deliver what is there. Growth that cannot be satisfied throws
// std::bad_alloc, which the object boundary turns into a report.
//
// Lengthening a file with SetLength costs no memory: the bytes beyond what was ever
// written read as zero and are only materialised when a write reaches past them. So a
// member's declared sizes, which hostile input may set to gigabytes, cost memory only
// as far as bytes are really produced.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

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
        if (position_ > stored_)
            std::memset(bytes_.get() + InBuffer(stored_), 0, InBuffer(position_ - stored_));
        std::memcpy(bytes_.get() + InBuffer(position_), buffer, count);
        position_ = end;
        if (end > stored_) stored_ = end;
        if (end > length_) length_ = end;
    }

    // Copies min(count, length - position) bytes; returns that number (0 at the end).
    uint32_t Read(void* buffer, uint32_t count) {
        const uint64_t left = length_ - position_;
        const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
        if (n == 0) return 0;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint32_t held = 0;
        if (position_ < stored_) {
            const uint64_t available = stored_ - position_;
            held = available < n ? static_cast<uint32_t>(available) : n;
            std::memcpy(out, bytes_.get() + InBuffer(position_), held);
        }
        if (held < n) std::memset(out + held, 0, n - held);
        position_ += n;
        return n;
    }

    // One-byte read for the decoders' hot paths; false at the end, byte untouched.
    bool ReadByte(uint8_t& byte) {
        if (position_ >= length_) return false;
        byte = position_ < stored_ ? bytes_.get()[InBuffer(position_)] : 0;
        ++position_;
        return true;
    }

    void SeekToStart() { position_ = 0; }
    // Moves the position, at most to the length.
    void SetPosition(uint64_t position) { position_ = position < length_ ? position : length_; }
    uint64_t GetLength() const { return length_; }
    uint64_t GetPosition() const { return position_; }

    // The length becomes the new value; the position is lowered to it if it was beyond.
    void SetLength(uint64_t length) {
        length_ = length;
        if (stored_ > length_) stored_ = length_;
        if (position_ > length_) position_ = length_;
    }

    // Makes room for `bytes` bytes in all, so that writing up to there never regrows.
    void Reserve(uint64_t bytes) {
        if (bytes > capacity_) Grow(bytes);
    }

    // Takes `length` bytes held elsewhere as the whole file, without copying them; the
    // file must then only be read.
    void Adopt(std::shared_ptr<uint8_t[]> bytes, uint64_t length) {
        bytes_ = std::move(bytes);
        capacity_ = stored_ = length_ = length;
        position_ = 0;
    }

    // The file's bytes, shared: the caller may keep them beyond the file's life (the
    // first GetLength() bytes are the file's, up to what was written). The file must not
    // be written once its bytes are shared.
    std::shared_ptr<uint8_t[]> ShareBytes() const { return bytes_; }

    // Releases the contents; the file is empty afterwards.
    void Close() {
        bytes_.reset();
        capacity_ = stored_ = length_ = position_ = 0;
    }

  private:
    void Grow(uint64_t needed);

    // An offset or a count within the buffer, as the memory functions take it. Everything
    // up to the capacity fits in a size_t, since the buffer holds that many bytes; where
    // size_t is narrower than the file's 64-bit offsets (32-bit systems), a value beyond it
    // could not have been allocated.
    static size_t InBuffer(uint64_t at) {
        if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
            if (at > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
        }
        return static_cast<size_t>(at);
    }

    std::shared_ptr<uint8_t[]> bytes_;
    uint64_t capacity_ = 0;
    uint64_t stored_ = 0;  // bytes materialised in bytes_; the rest up to length_ reads as 0
    uint64_t length_ = 0;
    uint64_t position_ = 0;
    uint32_t growBy_;
};

}  // namespace corvane
