// MacBinary headers: the hand-made example and its near misses field by field, and the
// MacLHA samples beside every other corpus member.
#include "format/macbinary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "codec/decode/corpus_members.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using test::Bytes;

// The running CRC lives in the shared engine and is set back to zero first, so that one call's
// result does not carry over into the next.
uint16_t CrcOf(const uint8_t* bytes, size_t count) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), bytes, static_cast<uint32_t>(count));
}

// Writes the most significant byte first, as MacBinary stores its numbers: 200 becomes 00 00 00
// C8. The four bytes from the given offset must lie inside the buffer.
void Put32BigEndian(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The 256-byte stream of the hand-made example: a MacBinary header for "hi.txt" (type
// TEXT, creator ttxt, data fork 6 bytes, both dates 0xCBB3515A), "hello\n", zeros.
Bytes HiTxtStream() {
    // Starting from zeros matters: the unused part of the name field, the resource fork length at
    // 0x57 and the bytes meant to be blank are left untouched below. The total follows from
    // rounding the fork up to a multiple of 128: 128 + 128 = 256.
    Bytes b(256, 0);
    b[1] = 6;
    std::memcpy(&b[2], "hi.txt", 6);
    std::memcpy(&b[0x41], "TEXTttxt", 8);
    Put32BigEndian(b, 0x53, 6);
    Put32BigEndian(b, 0x5B, 0xCBB3515A);
    Put32BigEndian(b, 0x5F, 0xCBB3515A);
    std::memcpy(&b[128], "hello\n", 6);
    return b;
}

// The default size equals the length of the example stream. A case that wants the two to disagree
// changes one of them and leaves the other.
LHAHeader MacHeader(uint8_t level, const std::string& name, uint32_t originalSize = 256) {
    LHAHeader h{};
    std::memcpy(h.methodId, "-lh0-", 6);
    h.level = level;
    h.osId = 'm';
    h.name = name;
    h.originalSize = originalSize;
    return h;
}

bool Find(const LHAHeader& h, const Bytes& stream, MacBinaryFork& fork) {
    return FindMacBinaryFork(h, stream.data(), static_cast<uint32_t>(stream.size()), fork);
}

// The CRC pins the example itself, so a slip in building the stream is noticed before the
// recognition rules are blamed for it.
TEST(MacBinary, TheHandMadeExampleYieldsItsDataFork) {
    const Bytes stream = HiTxtStream();
    EXPECT_EQ(CrcOf(stream.data(), stream.size()), 0x1174);
    for (const uint8_t level : {uint8_t{1}, uint8_t{2}}) {
        MacBinaryFork fork{};
        ASSERT_TRUE(Find(MacHeader(level, "hi.txt"), stream, fork)) << int{level};
        EXPECT_EQ(fork.offset, 128u);
        EXPECT_EQ(fork.length, 6u);
    }
    MacBinaryFork fork{};
    EXPECT_FALSE(Find(MacHeader(0, "hi.txt"), stream, fork));  // level 0: never
}

// One change each to the example's header, its member's header or its stream: only the
// rules' own leeway (the unchecked fields, a resource fork within the rounding, a date
// of exactly 1970) keeps the header recognised.
TEST(MacBinary, MembersThatMerelyLookLikeOneAreNot) {
    // Each change receives the member's header and the stream, since the rules compare the two.
    // The fork length is looked at just for recognised cases; the others carry 0 as a filler.
    struct Case {
        const char* what;
        std::function<void(LHAHeader&, Bytes&)> change;
        bool recognised;
        uint32_t forkLength;
    };
    // The fork sizes are tested against the original size after rounding: 128 + 200 = 328 rounds
    // to 384 and exceeds 256, while 128 + 128 fits exactly. Two forks are rounded together, so 6 +
    // 1 still gives 256. The dates count seconds from 1904, which puts the start of 1970 at
    // 2082844800.
    const Case cases[] = {
        {"as made", [](LHAHeader&, Bytes&) {}, true, 6},
        {"OS id M", [](LHAHeader& h, Bytes&) { h.osId = 'M'; }, false, 0},
        {"OS id U", [](LHAHeader& h, Bytes&) { h.osId = 'U'; }, false, 0},
        {"version 1", [](LHAHeader&, Bytes& b) { b[0] = 1; }, false, 0},
        {"name length 5", [](LHAHeader&, Bytes& b) { b[1] = 5; }, false, 0},
        {"name length 64",
         [](LHAHeader& h, Bytes& b) {
             h.name = std::string(64, 'n');
             b[1] = 64;
             // Fills offsets 2 to 0x3F and leaves the byte at 0x40 zero, as the case "a byte after
             // the name" shows it has to be.
             std::memset(&b[2], 'n', 62);
         },
         false, 0},
        {"another name", [](LHAHeader& h, Bytes&) { h.name = "ho.txt"; }, false, 0},
        {"name in capitals", [](LHAHeader& h, Bytes&) { h.name = "HI.TXT"; }, false, 0},
        {"name in a folder", [](LHAHeader& h, Bytes&) { h.name = "a/b/hi.txt"; }, true, 6},
        {"folders in the MacBinary name",
         [](LHAHeader& h, Bytes& b) {
             // Just the last component of the member's name takes part in the comparison, so
             // "hi.txt" meets "a/hi.txt" here and they differ.
             h.name = "a/hi.txt";
             b[1] = 8;
             std::memcpy(&b[2], "a/hi.txt", 8);
         },
         false, 0},
        {"a '/' inside the Macintosh name",  // read as ':' in the member's name
         [](LHAHeader& h, Bytes& b) {
             h.name = "x:y";
             b[1] = 3;
             // The three zeros wipe the rest of "hi.txt"; leftover letters behind a three-byte
             // name would make the header fail for another reason.
             std::memcpy(&b[2], "x/y\0\0\0", 6);
         },
         true, 6},
        {"a byte after the name", [](LHAHeader&, Bytes& b) { b[0x40] = 1; }, false, 0},
        {"type, creator, flags", [](LHAHeader&, Bytes& b) { std::memset(&b[0x41], 0xFF, 9); }, true,
         6},
        {"byte 0x4A", [](LHAHeader&, Bytes& b) { b[0x4A] = 1; }, false, 0},
        {"icon, window, protected", [](LHAHeader&, Bytes& b) { std::memset(&b[0x4B], 7, 7); }, true,
         6},
        {"byte 0x52", [](LHAHeader&, Bytes& b) { b[0x52] = 1; }, false, 0},
        {"data fork 200", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x53, 200); }, false, 0},
        {"data fork 128", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x53, 128); }, true, 128},
        {"data fork 2^32 - 1", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x53, 0xFFFFFFFF); },
         false, 0},
        {"resource fork 1", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x57, 1); }, true, 6},
        {"resource fork only",
         [](LHAHeader&, Bytes& b) {
             // With an empty data fork the resource fork is what gets reported, at the same offset
             // 128.
             Put32BigEndian(b, 0x53, 0);
             Put32BigEndian(b, 0x57, 6);
         },
         true, 6},
        {"original size 384", [](LHAHeader& h, Bytes&) { h.originalSize = 384; }, false, 0},
        {"original size 127",
         [](LHAHeader& h, Bytes& b) {
             // Size and stream shrink together, so they still agree; what fails is that 127 bytes
             // cannot hold the 128-byte header.
             h.originalSize = 127;
             b.resize(127);
         },
         false, 0},
        {"only 127 bytes at hand", [](LHAHeader&, Bytes& b) { b.resize(127); }, false, 0},
        {"creation date 0", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x5B, 0); }, true, 6},
        {"modified in 1969", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x5F, 2082844799); },
         false, 0},
        {"modified at 1970", [](LHAHeader&, Bytes& b) { Put32BigEndian(b, 0x5F, 2082844800); },
         true, 6},
        {"a comment length", [](LHAHeader&, Bytes& b) { b[0x64] = 1; }, false, 0},
        {"byte 0x7F", [](LHAHeader&, Bytes& b) { b[0x7F] = 1; }, false, 0},
        {"plain text", [](LHAHeader&, Bytes& b) { b[0] = '\t'; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Header and stream are made afresh for each case, so one change cannot leak into the
        // next.
        LHAHeader h = MacHeader(1, "hi.txt");
        Bytes stream = HiTxtStream();
        c.change(h, stream);
        MacBinaryFork fork{};
        ASSERT_EQ(Find(h, stream, fork), c.recognised);
        if (c.recognised) {
            EXPECT_EQ(fork.offset, 128u);
            EXPECT_EQ(fork.length, c.forkLength);
        }
    }
}

// MacLHA's members: those with a MacBinary header at levels 1 and 2 yield the gzip or
// text file inside, those of plain files (_nm_) and level 0 their whole stream. No other
// corpus member is taken for one.
TEST(MacBinary, OnlyMacLhasMembersWithTheHeaderAreRecognised) {
    // The three recognised members share one fork length and CRC although their levels and methods
    // differ: the same file is inside.
    const struct {
        const char* archive;
        bool recognised;
        uint32_t forkLength;
        uint16_t forkCrc;
    } expected[] = {
        {"maclha_224/l0_lh5.lzh", false, 0, 0},
        {"maclha_224/l1_lh5.lzh", true, 18092, 0xA33A},
        {"maclha_224/l1_nm_lh5.lzh", false, 0, 0},
        {"maclha_224/l2_lh1.lzh", true, 18092, 0xA33A},
        {"maclha_224/l2_lh5.lzh", true, 18092, 0xA33A},
    };
    size_t recognised = 0, looked = 0;
    for (const test::CorpusMember& m : test::AllCorpusMembers()) {
        // Leaves out the truncated archive and members that unpack to more than 4 MiB.
        if (m.archive == "regression/truncated.lzh" || m.header.originalSize > (4u << 20)) continue;
        SCOPED_TRACE(m.archive + ": " + m.header.name);
        const test::Unpacked u = test::Unpack(m);
        MacBinaryFork fork{};
        const bool found = FindMacBinaryFork(m.header, u.bytes.data(),
                                             static_cast<uint32_t>(u.bytes.size()), fork);
        ++looked;
        bool listed = false;
        for (const auto& e : expected) {
            if (m.archive != e.archive) continue;
            listed = true;
            // Comparing the unpacked CRC with the header's first separates a decoding failure from
            // a wrong answer by the recogniser.
            EXPECT_EQ(u.crc, m.header.crc);
            ASSERT_EQ(found, e.recognised);
            // An entry that expects no header has no fork to compare, and the member already
            // counts as listed.
            if (!found) break;
            ++recognised;
            EXPECT_EQ(fork.offset, 128u);
            ASSERT_EQ(fork.length, e.forkLength);
            EXPECT_EQ(CrcOf(u.bytes.data() + fork.offset, fork.length), e.forkCrc);
        }
        if (!listed) {
            EXPECT_FALSE(found);
        }
    }
    // The three matches correspond to the entries marked as recognised. The lower bound on members
    // looked at keeps the test from passing on a corpus that was not found or is mostly missing.
    EXPECT_EQ(recognised, 3u);
    EXPECT_GT(looked, 250u);
}

}  // namespace
}  // namespace corvane
