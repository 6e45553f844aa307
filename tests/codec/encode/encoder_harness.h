// Runs the encoder's parts on their own for tests: a fresh engine context set up for -lh5-,
// an encode with any output limit (packing lifts none; the stream tests lift it to see
// the whole stream) through the driver's own source and sink, a sink into a memory file
// for the bit writer and block writer alone, and a coder that records what the encode
// loop hands it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/encode/block_writer.h"
#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/crc16.h"
#include "format/encode_driver.h"
#include "format/engine_context.h"
#include "format/memory_file.h"
#include "format/working_storage.h"
#include "support/corpus.h"

namespace corvane::test {

inline constexpr uint32_t kNoLimit = 0xFFFFFFFF;

inline Bytes Contents(MemoryFile& file) {
    Bytes out(static_cast<size_t>(file.GetLength()));
    file.SeekToStart();
    file.Read(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

// A sink that appends what the bit writer delivers to file.
inline LHAByteSink SinkInto(MemoryFile& file) {
    return {[](void* target, const uint8_t* bytes, uint32_t count) {
                static_cast<MemoryFile*>(target)->Write(bytes, count);
            },
            &file};
}

// A fresh engine context (its own encoder and working storage) set up for -lh5-.
inline std::unique_ptr<LHAEngineContext> SetUpTestEncoder() {
    PrepareCrc16Table();
    auto e = std::make_unique<LHAEngineContext>();
    EXPECT_EQ(SetUpContextEncoder(*e, kMethodLh5), kMethodLh5);
    return e;
}

// The packed stream of input, cut at limit bytes.
inline Bytes EncodeBytes(LHAEngineContext& e, const Bytes& input, uint32_t limit = kNoLimit) {
    MemoryFile sink;
    EncodeToMemoryFile(e, input.data(), static_cast<uint32_t>(input.size()), sink, limit);
    return Contents(sink);
}

inline Bytes EncodeBytes(const Bytes& input, uint32_t limit = kNoLimit) {
    auto e = SetUpTestEncoder();
    return EncodeBytes(*e, input, limit);
}

struct Symbol {
    uint16_t symbol;
    uint16_t offset;
    bool operator==(const Symbol&) const = default;
};

inline std::vector<Symbol>& RecordedSymbols() {
    static std::vector<Symbol> symbols;
    return symbols;
}

inline constexpr LHACoderOps recordingOps = {
    [](LHAEncoder&, uint16_t symbol, uint16_t offset) {
        RecordedSymbols().push_back({symbol, offset});
    },
    [](LHAEncoder& e) { ResetBitWriter(e.bitWriter); },
    [](LHAEncoder&) {},
};

// What the encode loop hands its coder for input.
inline std::vector<Symbol> SymbolsOf(const Bytes& input) {
    auto e = SetUpTestEncoder();
    e->encoder.state.coder = &recordingOps;
    RecordedSymbols().clear();
    EncodeBytes(*e, input);
    return RecordedSymbols();
}

// The input the symbols stand for, rebuilt by copying matches byte by byte.
inline Bytes Expand(const std::vector<Symbol>& symbols) {
    Bytes out;
    for (const Symbol& s : symbols) {
        if (s.symbol < 256) {
            out.push_back(static_cast<uint8_t>(s.symbol));
            continue;
        }
        const size_t length = s.symbol - 253u;
        const size_t distance = s.offset + 1u;
        for (size_t i = 0; i < length; ++i)
            out.push_back(distance <= out.size() ? out[out.size() - distance] : ' ');
    }
    return out;
}

}  // namespace corvane::test
