// Bit strings for decoder tests: "1110 0101" packed most significant bit first, a
// member's packed bytes handed to the bit reader, and whole members decoded through the
// decode loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "format/crc16.h"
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

struct Decoded {
    Bytes bytes;         // everything the loop wrote, possibly past the original size
    uint16_t crc;        // of the first originalSize bytes
    uint64_t bytesRead;  // from the source, which holds 16 bytes beyond the packed data
};

// Decodes a whole member through the decode loop. The source holds 16 bytes of 0xA5
// beyond the packed data, so a read past the packed size would show in bytesRead.
inline Decoded DecodeWhole(int32_t method, uint32_t dictionaryBits, const Bytes& packed,
                           uint32_t originalSize) {
    PrepareCrc16Table();
    Bytes input = packed;
    input.insert(input.end(), 16, 0xA5);
    MemoryFile source;
    MemoryFile sink;
    source.Write(input.data(), static_cast<uint32_t>(input.size()));
    source.SeekToStart();
    const LHACodecParams params{
        &source, &sink, originalSize, static_cast<uint32_t>(packed.size()), dictionaryBits, method};
    DecodeStream(params);
    Decoded result{};
    result.bytes.resize(static_cast<size_t>(sink.GetLength()));
    sink.SeekToStart();
    sink.Read(result.bytes.data(), static_cast<uint32_t>(result.bytes.size()));
    runningCrc = 0;
    const uint32_t counted =
        std::min<uint32_t>(originalSize, static_cast<uint32_t>(result.bytes.size()));
    result.crc = AddBytesToCrc(result.bytes.data(), counted);
    result.bytesRead = source.GetPosition();
    return result;
}

// A damaged member still decodes to its original size (a last match may run up to 286
// bytes past it), never reads beyond its packed bytes, and the damage shows in the CRC.
inline void ExpectContained(const Decoded& d, uint32_t originalSize, size_t packedSize) {
    EXPECT_GE(d.bytes.size(), originalSize);
    EXPECT_LT(d.bytes.size(), originalSize + 287u);
    EXPECT_LE(d.bytesRead, packedSize);
}

}  // namespace corvane::test
