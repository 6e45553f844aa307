// PMarc's level-0 headers: no OS id, and what follows the CRC is a comment, whatever its
// first byte.
#include <gtest/gtest.h>

#include <string>

#include "format/header_builder.h"
#include "format/header_reader.h"
#include "format/memory_file.h"

namespace corvane {
namespace {

using test::HeaderBuilder;
using Bytes = std::vector<uint8_t>;

bool Read(const Bytes& bytes, LHAHeader& header, uint64_t& position) {
    MemoryFile file;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToStart();
    const bool ok = ReadHeader(file, header);
    position = file.GetPosition();
    return ok;
}

// The 82-byte header of pmarc2/comment.pma.
const std::string kComment = "This is a comment attached to the file hello.txt.";

Bytes CommentSampleHeader() {
    Bytes h = {0x50, 0x7F, '-',  'p',  'm',  '2',  '-',  0x16, 0x00, 0x00, 0x00,
               0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x09,
               'H',  'E',  'L',  'L',  'O',  '.',  'T',  'X',  'T',  0x84, 0x97};
    h.insert(h.end(), kComment.begin(), kComment.end());
    return h;
}

TEST(PmarcHeader, TheCommentedSampleReadsWithItsComment) {
    const Bytes bytes = CommentSampleHeader();
    ASSERT_EQ(bytes.size(), 82u);
    uint8_t sum = 0;
    for (size_t i = 2; i < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    ASSERT_EQ(sum, bytes[1]);  // the sample's checksum, as PMarc wrote it
    LHAHeader h;
    uint64_t position = 0;
    ASSERT_TRUE(Read(bytes, h, position));
    EXPECT_EQ(position, 82u);
    EXPECT_STREQ(h.methodId, "-pm2-");
    EXPECT_EQ(h.packedSize, 22u);
    EXPECT_EQ(h.originalSize, 128u);
    EXPECT_EQ(h.timeStamp, 0u);
    EXPECT_EQ(h.level, 0);
    EXPECT_EQ(h.crcPresent, 1);
    EXPECT_EQ(h.crc, 0x9784);
    EXPECT_EQ(h.osId, 0);
    EXPECT_EQ(h.name, "hello.txt");  // generic OS, no lower-case letter: folded
    EXPECT_EQ(h.comment, kComment);
}

// A comment whose first byte is an OS id another tool writes ('U' with a Unix extension's
// length after it, 'm', 'M', 'K', '9') changes neither the name nor the time; the same
// bytes after a -lh0- CRC are an OS id and its extension.
TEST(PmarcHeader, ACommentsFirstByteIsNoOsId) {
    const uint32_t stamp = 0x28210000;
    for (const std::string& comment :
         {std::string("Unix-looking text"), std::string("m:acintosh/text"), std::string("MIXED"),
          std::string("K") + std::string(20, '\x01'), std::string("9") + std::string(30, '\xCC')}) {
        SCOPED_TRACE(comment);
        const Bytes rest(comment.begin() + 1, comment.end());
        LHAHeader pmarc;
        uint64_t position = 0;
        const Bytes bytes = HeaderBuilder::Level0("DIR\\NAME.TXT")
                                .Method("-pm1-")
                                .Stamp(stamp)
                                .Os(comment[0])
                                .OsExtension(rest)
                                .Build();
        ASSERT_TRUE(Read(bytes, pmarc, position));
        EXPECT_EQ(position, bytes.size());
        EXPECT_EQ(pmarc.osId, 0);
        EXPECT_EQ(pmarc.comment, comment);
        EXPECT_EQ(pmarc.name, "dir/name.txt");
        EXPECT_EQ(pmarc.unixTime, DosTimeToUnix(stamp));
        EXPECT_EQ(pmarc.unixPermissions, 0x81B6);

        LHAHeader other;
        Bytes lh0 = bytes;  // "-lh0-", its checksum kept
        lh0[3] = 'l';
        lh0[4] = 'h';
        lh0[5] = '0';
        lh0[1] = static_cast<uint8_t>(lh0[1] + ('l' - 'p') + ('h' - 'm') + ('0' - '1'));
        ASSERT_TRUE(Read(lh0, other, position));
        EXPECT_EQ(other.osId, static_cast<uint8_t>(comment[0]));
        EXPECT_TRUE(other.comment.empty());
    }
    // The Unix case in full: as -lh0- the extension's time and mode replace the header's.
    const Bytes unix = {0x01, 0x80, 0x43, 0x6D, 0x38, 0xA4, 0x81, 0xE8, 0x03, 0x64, 0x00};
    for (const char* method : {"-pm2-", "-lh0-"}) {
        SCOPED_TRACE(method);
        LHAHeader h;
        uint64_t position = 0;
        ASSERT_TRUE(Read(HeaderBuilder::Level0("README.TXT")
                             .Method(method)
                             .Stamp(stamp)
                             .Os('U')
                             .OsExtension(unix)
                             .Build(),
                         h, position));
        const bool pmarc = method[1] == 'p';
        EXPECT_EQ(h.osId, pmarc ? 0 : 'U');
        EXPECT_EQ(h.unixTime, pmarc ? DosTimeToUnix(stamp) : 0x386D4380);
        EXPECT_EQ(h.name, pmarc ? "readme.txt" : "README.TXT");
    }
}

// A comment may make the header longer than 100 bytes, up to a length byte of 255; a
// header without one ends after the CRC, as PMarc writes every other member.
TEST(PmarcHeader, CommentsOfAnyLengthAndNone) {
    for (const size_t length : {size_t{0}, size_t{1}, size_t{100}, size_t{222}}) {
        SCOPED_TRACE(length);
        const std::string comment(length, 'c');
        HeaderBuilder builder = HeaderBuilder::Level0("A.TXT").Method("-pm0-").Crc(0x1234);
        if (length == 0) {
            builder.NoOs();
        } else {
            builder.Os('c').OsExtension(Bytes(comment.begin() + 1, comment.end()));
        }
        const Bytes bytes = builder.Build();
        ASSERT_EQ(bytes[0], 27 + length);
        LHAHeader h;
        uint64_t position = 0;
        ASSERT_TRUE(Read(bytes, h, position));
        EXPECT_EQ(position, bytes.size());
        EXPECT_EQ(h.crc, 0x1234);
        EXPECT_EQ(h.comment, comment);
        EXPECT_EQ(h.name, "a.txt");
    }
}

}  // namespace
}  // namespace corvane
