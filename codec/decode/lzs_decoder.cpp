// The method decoders of -lzs- and -lz5-: plain LZ77 without Huffman coding, whose matches name
// an absolute window index rather than a distance.
//   -lzs- (2 KiB window): a bit stream. 1 + 8 bits is a literal; 0 + 11-bit window
//         index + 4-bit field is a match of field + 2 bytes from index (field + 17).
//   -lz5- (4 KiB window): whole bytes read straight from the source. A flag byte leads
//         each group of up to eight items, bit 0 first (1 literal, 0 match); a literal is
//         one byte, a match two, b1 and b2: index b1 + 256 * (b2 >> 4) + 18, length
//         (b2 & 15) + 3. The window starts with a fixed pattern that matches may copy.
// The position decoders turn the absolute index into the distance the loop expects,
// using writePos before the match's first byte is written.
#include "codec/decode/lzs_decoder.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_loop.h"

namespace corvane {

namespace {

// -lz5- reads as many bytes as its codes need, past the packed size as zeros, as the
// bit-coded methods take missing bits.
inline uint8_t NextSourceByte(LHACodecContext& c) {
    return c.bitReader.NextByte();
}

// The -lz5- window's contents before the first byte. Indexes 0..17 are zeros, not
// spaces: LArc's own members copy them (larc333/initial.lzs begins with a match of 18
// from index 0, and its CRC holds only with zeros there).
struct Lz5InitialWindow {
    uint8_t bytes[4096];
    Lz5InitialWindow() {
        std::memset(bytes, 0, 18);
        uint8_t* p = bytes + 18;
        for (uint32_t v = 0; v < 256; ++v) {  // 18..3345: thirteen copies of each byte value
            std::memset(p, static_cast<int>(v), 13);
            p += 13;
        }
        for (uint32_t v = 0; v < 256; ++v) *p++ = static_cast<uint8_t>(v);      // 3346..3601
        for (uint32_t v = 256; v > 0; --v) *p++ = static_cast<uint8_t>(v - 1);  // 3602..3857
        std::memset(p, 0, 128);                                                 // 3858..3985
        p += 128;
        std::memset(p, ' ', 110);  // 3986..4095
    }
};

const Lz5InitialWindow lz5InitialWindow;

}  // namespace

void StartLzsDecoder(LHACodecContext& c) {
    ResetBitReader(c.bitReader);
}

uint16_t DecodeLitLenLzs(LHACodecContext& c) {
    if (ReadBits(c.bitReader, 1) == 1) return ReadBits(c.bitReader, 8);
    c.matchField = ReadBits(c.bitReader, 11);
    return static_cast<uint16_t>(ReadBits(c.bitReader, 4) + 256u);
}

uint16_t DecodePositionLzs(LHACodecContext& c) {
    // With the loop's copy rule the match starts at window index (matchField + 17) & 0x7FF.
    return static_cast<uint16_t>((c.decoderState.writePos - c.matchField - 18) & 0x7FF);
}

void StartLz5Decoder(LHACodecContext& c) {
    c.flagsLeft = 0;
    c.decoderState.initialWindow = lz5InitialWindow.bytes;
}

uint16_t DecodeLitLenLz5(LHACodecContext& c) {
    if (c.flagsLeft == 0) {
        c.flagsLeft = 8;
        c.flagByte = NextSourceByte(c);
    }
    --c.flagsLeft;
    const uint8_t b1 = NextSourceByte(c);
    uint16_t result;
    if (c.flagByte & 1) {
        result = b1;
    } else {
        const uint8_t b2 = NextSourceByte(c);
        c.matchField = b1 + (static_cast<uint32_t>(b2 & 0xF0) << 4);
        result = static_cast<uint16_t>((b2 & 0x0F) + 256u);
    }
    c.flagByte = static_cast<uint8_t>(c.flagByte >> 1);
    return result;
}

uint16_t DecodePositionLz5(LHACodecContext& c) {
    // The match starts at window index (matchField + 18) & 0xFFF.
    return static_cast<uint16_t>((c.decoderState.writePos - c.matchField - 19) & 0xFFF);
}

}  // namespace corvane
