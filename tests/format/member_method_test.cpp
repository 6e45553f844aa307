// Which decoder a member gets: LHARK's -lh7- (level 1, OS id 0x20) and its near misses.
#include "format/member_method.h"

#include <gtest/gtest.h>

#include "format/codec_driver.h"
#include "format/header_builder.h"
#include "format/header_reader.h"
#include "format/memory_file.h"

namespace corvane {
namespace {

using test::HeaderBuilder;
using Bytes = std::vector<uint8_t>;

LHAHeader Read(const Bytes& bytes) {
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    LHAHeader header{};
    EXPECT_TRUE(ReadHeader(file, header));
    return header;
}

TEST(MemberMethod, LharksRuleAndItsNearMisses) {
    const struct {
        const char* id;
        uint8_t level;
        uint8_t os;
        int32_t method;
    } cases[] = {
        {"-lh7-", 1, 0x20, kMethodLk7},                                  // LHARK's own method
        {"-LH7-", 1, 0x20, kMethodLk7}, {"-lh7-", 2, 0x20, kMethodLh7},  // another level
        {"-lh7-", 0, 0x20, kMethodLh7}, {"-lh7-", 1, 'M', kMethodLh7},   // another OS id
        {"-lh7-", 1, 'U', kMethodLh7},  {"-lh7-", 1, 0x00, kMethodLh7},
        {"-lh7-", 1, 0x21, kMethodLh7}, {"-lh5-", 1, 0x20, kMethodLh5},  // LHARK's standard methods
        {"-lh0-", 1, 0x20, kMethodLh0}, {"-lh6-", 1, 0x20, kMethodLh6},
        {"-lk7-", 2, 'U', kMethodLk7},  // the name, anywhere
        {"-lhx-", 2, 'M', kMethodLhx},  {"-pm1-", 0, 0x00, kMethodPm1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.id << " level " << int{c.level} << " os " << int{c.os});
        LHAHeader h{};
        for (int i = 0; i < 6; ++i) h.methodId[i] = c.id[i];
        h.level = c.level;
        h.osId = c.os;
        EXPECT_EQ(MemberMethod(h), c.method);
    }
}

// The header of lhark04d/lh7.lzh, byte for byte, and the same member written at other
// levels and with other OS ids, through the header reader.
TEST(MemberMethod, LharksHeaderAsTheReaderReadsIt) {
    const Bytes lhark = {0x1e, 0xc1, 0x2d, 0x6c, 0x68, 0x37, 0x2d, 0x8e, 0x1a, 0x00, 0x00,
                         0xac, 0x46, 0x00, 0x00, 0x00, 0x00, 0x21, 0x3c, 0x20, 0x01, 0x05,
                         0x47, 0x50, 0x4c, 0x2d, 0x32, 0x3a, 0xa3, 0x20, 0x00, 0x00};
    const LHAHeader h = Read(lhark);
    EXPECT_STREQ(h.methodId, "-lh7-");
    EXPECT_EQ(h.level, 1);
    EXPECT_EQ(h.osId, 0x20);
    EXPECT_EQ(h.name, "gpl-2");
    EXPECT_EQ(h.packedSize, 6798u);
    EXPECT_EQ(h.originalSize, 18092u);
    EXPECT_EQ(h.crc, 0xA33A);
    EXPECT_EQ(MemberMethod(h), kMethodLk7);

    EXPECT_EQ(MemberMethod(Read(HeaderBuilder::Level1("GPL-2").Method("-lh7-").Os(0x20).Build())),
              kMethodLk7);
    EXPECT_EQ(MemberMethod(Read(HeaderBuilder::Level2().Method("-lh7-").Os(0x20).Build())),
              kMethodLh7);
    EXPECT_EQ(MemberMethod(Read(HeaderBuilder::Level0("GPL-2").Method("-lh7-").Os(0x20).Build())),
              kMethodLh7);
    EXPECT_EQ(MemberMethod(Read(HeaderBuilder::Level1("GPL-2").Method("-lh7-").Os('M').Build())),
              kMethodLh7);
}

}  // namespace
}  // namespace corvane
