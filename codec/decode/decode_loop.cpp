// The decode loop. The window is the first dictionarySize bytes of textBuffer, used
// circularly and primed with spaces, so a match may reach back before the first byte
// of the member. Output leaves the window only when it is full (and once at the end),
// so a member costs originalSize / dictionarySize sink writes. There is no end code:
// the loop stops once originalSize bytes exist; a damaged final match may overshoot,
// and the caller takes only the first originalSize bytes.
#include "codec/decode/decode_loop.h"

#include <cstring>

#include "codec/decode/bit_reader.h"
#include "codec/decode/decode_tables.h"
#include "codec/decode/dynamic_huffman.h"
#include "codec/decode/fixed_tree.h"
#include "codec/decode/lzs_decoder.h"
#include "codec/decode/static_huffman.h"
#include "format/crc16.h"
#include "format/working_storage.h"

namespace corvane {

LHADecoderState decoderState;

const LHADecoderOps decoderTable[kMethodCount] = {
    /* -lh0- */ {nullptr, nullptr, nullptr},
    /* -lh1- */ {DecodeLitLenAdaptive, DecodePositionFixed, StartLh1Decoder},
    /* -lh2- */ {DecodeLitLenAdaptive, DecodePositionAdaptive, StartLh2Decoder},
    /* -lh3- */ {DecodeLitLenLh3, DecodePositionFixed, StartLh3Decoder},
    /* -lh4- */ {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder},
    /* -lh5- */ {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder},
    /* -lh6- */ {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder},
    /* -lzs- */ {DecodeLitLenLzs, DecodePositionLzs, StartLzsDecoder},
    /* -lz5- */ {DecodeLitLenLz5, DecodePositionLz5, StartLz5Decoder},
    /* -lz4- */ {nullptr, nullptr, nullptr},
    /* -lhd- */ {nullptr, nullptr, nullptr},
    /* -lh7- */ {DecodeLitLenStatic, DecodePositionStatic, StartStaticDecoder},
};

void DecodeStream(const LHACodecParams& params) {
    if (!IsDecodedMethod(params.method)) return;
    LHADecoderState& d = decoderState;

    bitReader.source = params.source;
    bitReader.packedLeft = params.packedSize;
    d.sink = params.sink;
    d.originalSize = params.originalSize;
    d.dictionaryBits = static_cast<uint16_t>(params.dictionaryBits);
    d.decoderOps = decoderTable[params.method];
    runningCrc = 0;
    d.dictionarySize = 1u << d.dictionaryBits;

    if (!ReplaceTextBuffer(d.dictionarySize)) return;
    // The window starts as spaces and the rest of the block as zeros.
    std::memset(textBuffer, ' ', d.dictionarySize);
    std::memset(textBuffer + d.dictionarySize, 0, textBufferSize - d.dictionarySize);
    std::memset(litLenDecodeTable, 0, sizeof litLenDecodeTable);

    d.decoderOps.StartDecoder();

    const uint32_t size = d.dictionarySize;
    const uint32_t mask = size - 1;
    d.lengthBias = params.method == kMethodLzs ? 254 : 253;
    d.byteCount = 0;
    d.writePos = 0;
    if (d.originalSize == 0) return;

    // Counted in 64 bits so that a final match cannot wrap the count past originalSize.
    uint64_t produced = 0;
    uint8_t* const window = textBuffer;
    do {
        const uint32_t code = d.decoderOps.DecodeLitLen();
        if (code <= 255) {
            window[d.writePos] = static_cast<uint8_t>(code);
            if (++d.writePos == size) {
                WriteWithCrc(window, size, *d.sink);
                d.writePos = 0;
            }
            ++produced;
        } else {
            const uint32_t length = code - d.lengthBias;
            const uint32_t position = d.decoderOps.DecodePosition();
            produced += length;
            uint32_t from = (d.writePos - position - 1) & mask;
            if (from + length <= size && d.writePos + length < size) {
                // Neither side reaches the window's end: a plain forward copy, byte by
                // byte so that a distance shorter than the length repeats what it wrote.
                uint8_t* out = window + d.writePos;
                const uint8_t* in = window + from;
                for (uint32_t k = 0; k < length; ++k) out[k] = in[k];
                d.writePos += length;
                d.byteCount = static_cast<uint32_t>(produced);
                continue;
            }
            for (uint32_t k = 0; k < length; ++k) {
                window[d.writePos] = window[from];
                from = (from + 1) & mask;
                if (++d.writePos == size) {
                    WriteWithCrc(window, size, *d.sink);
                    d.writePos = 0;
                }
            }
        }
        d.byteCount = static_cast<uint32_t>(produced);
    } while (produced < d.originalSize);

    if (d.writePos > 0) WriteWithCrc(window, d.writePos, *d.sink);
}

}  // namespace corvane
