// The decode loop of the compressed methods (-lh1- to -lh7-, -lzs-, -lz5-, -lhx- and
// LHARK's -lh7-; PMarc's methods bring loops of their own). The output is the window: a
// match copies bytes already produced, and one that reaches back before the first byte
// reads what the dictionary held before the member began (spaces, or -lz5-'s pattern), so
// every distance a stream can name reads what a circular window of dictionarySize bytes
// would hold. A distance is taken modulo the dictionary size, as in such a window. There
// is no end code: the loop stops once originalSize bytes exist. A damaged final match may
// run past that; its surplus bytes go to a small tail and are handed on too (they count
// in the member's CRC).
//
// Every method decoder has its loop instance (RunLoop); the decoders whose steps live in
// their own files run through PlainDecoder, a known call per step, and the static-Huffman
// decoder through StaticHuffmanDecoder, whose steps are inline here. That one also has a
// fast loop (StaticHuffmanDecoder::FastRun), which decodes whole rounds of codes between
// margins it works out once per run: the input's refills, the output's room for a round
// and its match copy, the block's codes, the end of the stretch to hand on. Between runs,
// and wherever a margin is too close, codes go one at a time through the checked step.
// LHARK's decoder runs its steps unchecked while its reader is inside its input margin
// (LharkDecoder::InFastMargin).
//
// The window is either the whole output or a buffer of the dictionary, a chunk and a
// margin (LHADecoderState). Every loop hands its output on in stretches of handOnBytes
// (kConsumeChunk) and slides right after a hand-on that leaves it at or past slideAt,
// so it never writes more than a stretch, a match and the copy's slack past slideAt: the
// margin. A slide keeps windowKeep bytes, the farthest a match reaches, and a match that
// reaches before the window's first byte can then only be one before the member's first
// byte, which reads the initial window as before.
#include "codec/decode/decode_loop.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/dynamic_huffman.h"
#include "codec/decode/fixed_tree.h"
#include "codec/decode/lhark_decoder.h"
#include "codec/decode/lzs_decoder.h"
#include "codec/decode/match_copy.h"
#include "codec/decode/pm1_decoder.h"
#include "codec/decode/pm2_decoder.h"
#include "codec/decode/static_huffman.h"

namespace corvane {

namespace {

// Room for the longest match any method decoder can produce (LHARK's: 514 bytes).
constexpr uint32_t kTailBytes = 1024;
static_assert(kTailBytes >= kLharkLongestMatch);
static_assert(kWindowSlack >= kTailBytes + kMatchCopySlack + StaticHuffmanDecoder::kRoundOutput);

template <uint16_t (*kLitLen)(LHACodecContext&), uint16_t (*kPosition)(LHACodecContext&),
          bool kWindowIndex, bool kByteCount>
struct PlainDecoder {
    static constexpr bool kUsesWindowIndex = kWindowIndex;
    static constexpr bool kUsesByteCount = kByteCount;
    static constexpr bool kHasFastLoop = false;
    static constexpr bool kHasFastRun = false;
    LHACodecContext& c;
    explicit PlainDecoder(LHACodecContext& context) : c(context) {}
    void Refill() {}
    uint32_t LitLen() { return kLitLen(c); }
    uint32_t Position() { return kPosition(c); }
    bool Overrun() const { return c.bitReader.Overrun(); }
    void Finish() {}
};

// Byte of the window `back` bytes before the output's first byte (1..dictionarySize).
inline uint8_t InitialByte(const LHADecoderState& d, uint32_t back) {
    return d.initialWindow == nullptr ? uint8_t{' '} : d.initialWindow[d.dictionarySize - back];
}

}  // namespace

uint64_t SlideWindow(LHADecoderState& d, uint64_t at) {
    if (d.slideAt == 0 || at < d.slideAt || at <= d.windowKeep) return 0;
    const uint64_t shift = at - d.windowKeep;
    std::memmove(d.output, d.output + shift, d.windowKeep);
    d.outputBase += shift;
    d.outputEnd -= shift;
    return shift;
}

void CopyMatchSlowly(const LHADecoderState& d, uint8_t* tail, uint64_t at, uint32_t length,
                     uint32_t distance) {
    uint8_t* const out = d.output;
    const uint64_t size = d.outputEnd;
    for (uint64_t q = at; q < at + length; ++q) {
        uint8_t byte;
        if (q < distance) {
            byte = InitialByte(d, static_cast<uint32_t>(distance - q));
        } else {
            const uint64_t s = q - distance;
            byte = s < size ? out[s] : tail[s - size];
        }
        if (q < size) {
            out[q] = byte;
        } else {
            tail[q - size] = byte;
        }
    }
}

namespace {

// A match wholly inside the output: words where the output has room for the copy's
// slack after the match, bytes otherwise.
inline void CopyMatch(uint8_t* out, uint64_t at, uint32_t length, uint32_t distance,
                      uint64_t size) {
    if (at + length + kMatchCopySlack <= size) {
        CopyMatchByWords(out + at, length, distance);
        return;
    }
    uint8_t* const dst = out + at;
    const uint8_t* const src = dst - distance;
    for (uint32_t k = 0; k < length; ++k) dst[k] = src[k];
}

template <class Decoder>
bool RunLoop(LHACodecContext& c) {
    LHADecoderState& d = c.decoderState;
    Decoder decoder(c);
    uint8_t* const out = d.output;
    uint64_t size = d.outputEnd;  // window indexes, as are the counts below
    const uint32_t mask = d.dictionarySize - 1;
    const uint32_t bias = d.lengthBias;
    uint64_t produced = 0;  // 64 bits: a final match may run past originalSize
    uint64_t handedOn = 0;
    uint64_t base = d.outputBase;  // member index of out[0]
    const uint64_t stretch = d.handOnBytes;
    // Hands on what is finished up to `produced` and slides the window where it is due.
    // The loop's counts are only ever assigned here, never handed out by reference, so
    // that they stay in registers across the method decoder's calls.
    const auto handOn = [&d, out](uint64_t from, uint64_t to) {
        d.consume(d.receiver, out + from, static_cast<uint32_t>(to - from));
        return SlideWindow(d, to);
    };
    const auto moved = [&](uint64_t shift) {
        produced -= shift;
        handedOn = produced;
        if (shift != 0) {
            size = d.outputEnd;
            base = d.outputBase;
        }
    };
    uint8_t tail[kTailBytes];
    uint32_t tailBytes = 0;
    bool whole = true;
    // One code: a literal, or a match copied.
    auto step = [&] {
        decoder.Refill();
        const uint32_t code = decoder.LitLen();
        if (code <= 255) {
            out[produced++] = static_cast<uint8_t>(code);
            return;
        }
        const uint32_t length = code - bias;
        if constexpr (Decoder::kUsesWindowIndex)
            d.writePos = static_cast<uint32_t>(base + produced) & mask;
        const uint32_t distance = (decoder.Position() & mask) + 1;
        if (produced >= distance && produced + length <= size) {
            CopyMatch(out, produced, length, distance, size);
        } else {
            CopyMatchSlowly(d, tail, produced, length, distance);
            if (produced + length > size)
                tailBytes = static_cast<uint32_t>(produced + length - size);
        }
        produced += length;
    };
    while (produced < size) {
        if constexpr (Decoder::kHasFastRun) {
            // Whole rounds of codes up to the end of the next stretch to hand on; the
            // fast loop stops short of every margin, so it needs no overrun check. A run
            // stops within a round's output of the stretch's end: the stretch is handed
            // on from there.
            const uint64_t stop = size < handedOn + stretch ? size : handedOn + stretch;
            produced = decoder.FastRun(d, produced, stop);
            if (produced - handedOn + Decoder::kRoundOutput >= stretch)
                moved(handOn(handedOn, produced));
        } else if constexpr (Decoder::kHasFastLoop) {
            // Steps while the reader is inside its input margin (so it cannot have run
            // past the packed bytes) and the next stretch to hand on is not yet complete:
            // no checks but the count.
            const uint64_t stop = size < handedOn + stretch ? size : handedOn + stretch;
            while (produced < stop && decoder.InFastMargin()) step();
        }
        if (produced < size) step();
        if constexpr (Decoder::kUsesByteCount) d.byteCount = base + produced;
        if (decoder.Overrun()) {
            whole = false;
            break;
        }
        if (produced - handedOn >= stretch && produced <= size)
            moved(handOn(handedOn, produced));
    }
    decoder.Finish();
    d.byteCount = d.outputBase + produced;
    d.writePos = static_cast<uint32_t>(d.byteCount) & mask;
    if (!whole) return false;
    const uint64_t end = produced < size ? produced : size;
    if (end > handedOn)
        d.consume(d.receiver, out + handedOn, static_cast<uint32_t>(end - handedOn));
    if (tailBytes > 0) d.consume(d.receiver, tail, tailBytes);
    return true;
}

using Lh1Decoder = PlainDecoder<DecodeLitLenAdaptive, DecodePositionFixed, false, true>;
using Lh2Decoder = PlainDecoder<DecodeLitLenAdaptive, DecodePositionAdaptive, false, true>;
using Lh3Decoder = PlainDecoder<DecodeLitLenLh3, DecodePositionFixed, false, false>;
using LzsDecoder = PlainDecoder<DecodeLitLenLzs, DecodePositionLzs, true, false>;
using Lz5Decoder = PlainDecoder<DecodeLitLenLz5, DecodePositionLz5, true, false>;

}  // namespace

// -lh0-, -lz4-, -lhd- and -pm0- keep no coded data: no method decoder. PMarc's methods
// run loops of their own (their literals are recency-list indexes, which the shared loop
// has no step for), so they have no separate steps; LHARK's steps live in LharkDecoder
// only, its lengths having extra bits that a plain literal/length code cannot return.
const LHADecoderOps decoderTable[kMethodCount] = {
    /* -lh0- */ {nullptr, nullptr, nullptr, nullptr},
    /* -lh1- */ {DecodeLitLenAdaptive, DecodePositionFixed, StartLh1Decoder, RunLoop<Lh1Decoder>},
    /* -lh2- */
    {DecodeLitLenAdaptive, DecodePositionAdaptive, StartLh2Decoder, RunLoop<Lh2Decoder>},
    /* -lh3- */ {DecodeLitLenLh3, DecodePositionFixed, StartLh3Decoder, RunLoop<Lh3Decoder>},
    /* -lh4- */
    {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder, RunLoop<StaticHuffmanDecoder>},
    /* -lh5- */
    {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder, RunLoop<StaticHuffmanDecoder>},
    /* -lh6- */
    {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder, RunLoop<StaticHuffmanDecoder>},
    /* -lzs- */ {DecodeLitLenLzs, DecodePositionLzs, StartLzsDecoder, RunLoop<LzsDecoder>},
    /* -lz5- */ {DecodeLitLenLz5, DecodePositionLz5, StartLz5Decoder, RunLoop<Lz5Decoder>},
    /* -lz4- */ {nullptr, nullptr, nullptr, nullptr},
    /* -lhd- */ {nullptr, nullptr, nullptr, nullptr},
    /* -lh7- */
    {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder, RunLoop<StaticHuffmanDecoder>},
    /* -pm0- */ {nullptr, nullptr, nullptr, nullptr},
    /* -pm1- */ {nullptr, nullptr, StartPm1Decoder, RunPm1Loop},
    /* -pm2- */ {nullptr, nullptr, StartPm2Decoder, RunPm2Loop},
    /* -lhx- */
    {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder, RunLoop<StaticHuffmanDecoder>},
    /* -lk7- */ {nullptr, nullptr, StartLharkDecoder, RunLoop<LharkDecoder>},
};

bool DecodeStream(LHACodecContext& c, const LHADecodeInput& input) {
    if (input.method < 0 || input.method >= kMethodCount ||
        decoderTable[input.method].RunLoop == nullptr)
        return true;
    LHADecoderState& d = c.decoderState;
    if (input.feed != nullptr) {
        AttachBitReaderToFeed(c.bitReader, *input.feed, input.packedSize);
    } else {
        AttachBitReader(c.bitReader, input.packed, input.packedHeld, input.packedSize);
    }
    d.output = input.output;
    d.originalSize = input.originalSize;
    d.outputBase = 0;
    d.outputEnd = input.originalSize;
    d.dictionaryBits = static_cast<uint16_t>(input.dictionaryBits);
    d.dictionarySize = 1u << d.dictionaryBits;
    d.windowKeep = d.dictionarySize;
    // A window too small for a dictionary and the margin decodes nothing rather than
    // write past it (the driver sizes it with DecodeWindowBytes).
    d.handOnBytes = input.handOnBytes == 0 ? kConsumeChunk : input.handOnBytes;
    d.slideAt = 0;
    if (input.windowBytes != 0) {
        const uint64_t margin = uint64_t{d.handOnBytes} + kWindowSlack;
        if (input.windowBytes < d.dictionarySize + margin) return false;
        d.slideAt = input.windowBytes - margin;
    }
    d.decoderOps = decoderTable[input.method];
    d.consume = input.consume;
    d.receiver = input.receiver;
    d.initialWindow = nullptr;
    d.lengthBias = MatchSymbolBias(input.method);
    d.byteCount = 0;
    d.writePos = 0;
    // Every member starts from the same tables, as the first of a fresh thread does: what
    // an earlier member left (nodes, lengths) must not shape a damaged one's output.
    // The static-Huffman rows read only their own tables, which read as cleared until a
    // header builds them (LHAStaticTables); the others only the 16-bit ones (-pm2- also
    // keeps one-load tables in the static tables' arrays, always built before it reads
    // them).
    const bool staticTables = d.decoderOps.RunLoop == RunLoop<StaticHuffmanDecoder> ||
                              d.decoderOps.RunLoop == RunLoop<LharkDecoder>;
    if (staticTables) {
        c.staticTables.litLenFresh = true;
        c.staticTables.positionFresh = true;
        c.staticTables.litLenWhole = false;
        c.staticTables.positionWhole = false;
    } else {
        std::memset(c.litLenDecodeTable, 0, sizeof c.litLenDecodeTable);
        std::memset(c.posDecodeTable, 0, sizeof c.posDecodeTable);
    }
    std::memset(c.litLenLengths, 0, sizeof c.litLenLengths);
    std::memset(c.posLengths, 0, sizeof c.posLengths);
    std::memset(c.treeLeft, 0, sizeof c.treeLeft);
    std::memset(c.treeRight, 0, sizeof c.treeRight);

    d.decoderOps.StartDecoder(c);
    if (d.originalSize == 0) return true;
    return d.decoderOps.RunLoop(c);
}

}  // namespace corvane
