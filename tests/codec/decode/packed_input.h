// Bit strings for decoder tests: "1110 0101" packed most significant bit first, a
// member's packed bytes handed to the bit reader, and whole members decoded through the
// decode loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"
#include "codec/decode/test_context.h"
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
// so that every bit a test consumes comes from the data and can be counted. The
// decoder's start (or ResetBitReader) must follow.
class PackedInput {
  public:
    explicit PackedInput(Bytes bytes) : bytes_(std::move(bytes)) {
        bytes_.insert(bytes_.end(), 4, 0);
        const uint32_t size = static_cast<uint32_t>(bytes_.size());
        AttachBitReader(test::Codec().bitReader, bytes_.data(), size, size);
    }
    PackedInput(const PackedInput&) = delete;
    PackedInput& operator=(const PackedInput&) = delete;
    ~PackedInput() { AttachBitReader(test::Codec().bitReader, nullptr, 0, 0); }

    // Bits taken off the stream by decoders so far.
    uint32_t BitsConsumed() const {
        return static_cast<uint32_t>(test::Codec().bitReader.BitsConsumed());
    }

  private:
    Bytes bytes_;
};

struct Decoded {
    Bytes bytes;         // everything the loop produced, a damaged last match's surplus included
    Bytes output;        // the output array: the first originalSize bytes
    uint16_t crc;        // of the first originalSize bytes
    bool damaged;        // the stream ran more than 8 bytes past its packed bytes
    uint64_t bytesRead;  // packed bytes the reader took (those past the packed size read 0)
};

// Collects what the decode loop hands on.
inline Bytes& HandedOn() {
    static thread_local Bytes bytes;
    return bytes;
}

// Decodes a whole member through the decode loop. The packed data is followed by 16
// bytes of 0xA5 beyond the packed size, which must never show.
inline Decoded DecodeWhole(int32_t method, uint32_t dictionaryBits, const Bytes& packed,
                           uint64_t wholeSize) {
    const uint32_t originalSize = static_cast<uint32_t>(wholeSize);
    PrepareCrc16Table();
    Bytes input = packed;
    input.insert(input.end(), 16, 0xA5);
    Decoded result{};
    result.output.assign(originalSize, 0xEE);
    HandedOn().clear();
    const LHADecodeInput params{input.data(),
                                static_cast<uint32_t>(input.size()),
                                static_cast<uint32_t>(packed.size()),
                                result.output.data(),
                                originalSize,
                                dictionaryBits,
                                method,
                                [](void* receiver, const uint8_t* bytes, uint32_t count) {
                                    Bytes& handedOn = *static_cast<Bytes*>(receiver);
                                    handedOn.insert(handedOn.end(), bytes, bytes + count);
                                },
                                &HandedOn()};
    result.damaged = !DecodeStream(test::Codec(), params);
    result.bytes = HandedOn();
    test::Engine().runningCrc = 0;
    result.crc = AddBytesToCrc(test::Engine(), result.output.data(), originalSize);
    result.bytesRead = std::min<uint64_t>(test::Codec().bitReader.next, packed.size());
    return result;
}

// A damaged member either decodes to its original size (a last match may run up to 286
// bytes past it, handed on but kept out of the output) or stops once its stream has run
// past the packed bytes; it never takes the bytes beyond them.
inline void ExpectContained(const Decoded& d, uint64_t originalSize, size_t packedSize) {
    if (!d.damaged) {
        EXPECT_GE(d.bytes.size(), originalSize);
        EXPECT_LT(d.bytes.size(), originalSize + 287u);
        EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), d.bytes.begin()));
    } else {
        EXPECT_GT(test::Codec().bitReader.BitsConsumed(), (packedSize + 8) * 8);
    }
    EXPECT_LE(d.bytesRead, packedSize);
}

}  // namespace corvane::test
