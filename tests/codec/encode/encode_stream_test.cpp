#include <gtest/gtest.h>

#include <memory>

#include "codec/decode/packed_input.h"
#include "codec/encode/match_finder.h"
#include "format/codec_driver.h"
#include "format/working_storage.h"

namespace corvane {
namespace {

using test::Bytes;

Bytes Encode(const Bytes& input, uint32_t limit = 0xFFFFFFFF) {
    AllocateWorkingStorage();
    PrepareCrc16Table();
    static auto e = std::make_unique<LHAEncoder>();
    SetUpEncoder(*e, kMethodLh5);
    MemoryFile sink;
    EncodeStream(*e, input.data(), static_cast<uint32_t>(input.size()), sink, limit);
    Bytes out(sink.GetLength());
    sink.SeekToStart();
    sink.Read(out.data(), static_cast<uint32_t>(out.size()));
    return out;
}

TEST(EncodeStream, Vectors) {
    EXPECT_EQ(Encode(Bytes{'A', 'A', 'A'}), (Bytes{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}));
    const Bytes abc{'A', 'B', 'C', 'A', 'B', 'C', 'A', 'B', 'C'};
    EXPECT_EQ(Encode(abc),
              (Bytes{0x00, 0x04, 0x28, 0x05, 0x30, 0x40, 0xB7, 0x95, 0x70, 0x21, 0xB0}));
}

}  // namespace
}  // namespace corvane
