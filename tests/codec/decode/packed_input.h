// Bit strings for decoder tests: "1110 0101" packed most significant bit first, and a
// member's packed bytes handed to the bit reader.
#pragma once

#include <string_view>

#include "codec/decode/bit_reader.h"
#include "format/memory_file.h"
#include "support/corpus.h"

namespace corvane::test {

// Packs '0'/'1' characters (anything else is ignored) most significant bit first; the
// last byte is padded with 0 bits.
inline Bytes PackBits(std::string_view bits) {
    Bytes bytes;
    int used = 8;
    for (const char c : bits) {
        if (c != '0' && c != '1') continue;
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (c == '1') bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> used));
        ++used;
    }
    return bytes;
}

// Hands bytes to the bit reader as a member's packed data, with four spare zero bytes
// so that every bit a test consumes comes from the source and can be counted. The
// decoder's start (or ResetBitReader) must follow, to fill the window.
class PackedInput {
public:
    explicit PackedInput(Bytes bytes) {
        bytes.insert(bytes.end(), 4, 0);
        size_ = static_cast<uint32_t>(bytes.size());
        file_.Write(bytes.data(), size_);
        file_.SeekToStart();
        bitReader.source = &file_;
        bitReader.packedLeft = size_;
    }
    PackedInput(const PackedInput&) = delete;
    PackedInput& operator=(const PackedInput&) = delete;
    ~PackedInput() {
        bitReader.source = nullptr;
        bitReader.packedLeft = 0;
    }

    // Bits taken off the stream by decoders so far (not counting the window's fill).
    uint32_t BitsConsumed() const {
        return (size_ - bitReader.packedLeft) * 8 - 16 - bitReader.pendingBits;
    }

private:
    MemoryFile file_;
    uint32_t size_ = 0;
};

}  // namespace corvane::test
