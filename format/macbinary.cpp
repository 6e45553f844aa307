// The MacBinary header's fields (big-endian), as far as the check looks at them:
//   0x00       0 (version)
//   0x01       name length n, at most 63; 0x02.. the name, then zeros up to 0x40
//   0x41-0x49  type, creator, Finder flags (not checked)
//   0x4A       0
//   0x4B-0x51  icon position, window id, protected flag (not checked)
//   0x52       0
//   0x53       data fork length; 0x57 resource fork length
//   0x5B       creation date (not checked); 0x5F modification date, seconds since 1904
//   0x63       Get Info comment length, 0; 0x65-0x7F zeros
// The modification date is local time, so it is only held to "not before 1970": close
// enough to rule out text and program bytes, loose enough for every real clock.
#include "format/macbinary.h"

#include <string>

namespace corvane {

namespace {

constexpr uint8_t kMacintoshOsId = 'm';
constexpr uint32_t kMaxNameLength = 63;
constexpr uint32_t kNameField = 0x02;
constexpr uint32_t kNameFieldEnd = 0x41;  // the name field's zeros end before 0x41
constexpr uint32_t kZeroAt4A = 0x4A;
constexpr uint32_t kZeroAt52 = 0x52;
constexpr uint32_t kDataForkLength = 0x53;
constexpr uint32_t kResourceForkLength = 0x57;
constexpr uint32_t kModificationDate = 0x5F;
constexpr uint32_t kZerosFrom = 0x63;  // comment length and the reserved bytes
constexpr uint32_t kSeconds1904To1970 = 2082844800;

uint32_t Get32BigEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool AllZero(const uint8_t* from, const uint8_t* to) {
    for (; from < to; ++from) {
        if (*from != 0) return false;
    }
    return true;
}

// The member's file name as its header stored it: the last component of the record's
// name, with the ':' that stood for a '/' inside a Macintosh name put back.
std::string StoredFileName(const LHAHeader& header) {
    const size_t slash = header.name.rfind('/');
    std::string name = slash == std::string::npos ? header.name : header.name.substr(slash + 1);
    for (char& c : name) {
        if (c == ':') c = '/';
    }
    return name;
}

}  // namespace

bool FindMacBinaryFork(const LHAHeader& header, const uint8_t* decoded, uint32_t count,
                       MacBinaryFork& fork) {
    if (header.osId != kMacintoshOsId || header.level < 1) return false;
    if (header.originalSize < kMacBinaryHeaderBytes || count < kMacBinaryHeaderBytes ||
        decoded == nullptr)
        return false;
    const uint8_t* h = decoded;
    if (h[0] != 0 || h[kZeroAt4A] != 0 || h[kZeroAt52] != 0) return false;

    const uint32_t nameLength = h[1];
    const std::string name = StoredFileName(header);
    if (nameLength > kMaxNameLength || nameLength != name.size()) return false;
    if (name.compare(0, nameLength, reinterpret_cast<const char*>(h + kNameField), nameLength) != 0)
        return false;
    if (!AllZero(h + kNameField + nameLength, h + kNameFieldEnd)) return false;

    const uint64_t dataFork = Get32BigEndian(h + kDataForkLength);
    const uint64_t resourceFork = Get32BigEndian(h + kResourceForkLength);
    const uint64_t stream = (dataFork + resourceFork + kMacBinaryHeaderBytes + 127) / 128 * 128;
    if (stream != header.originalSize) return false;
    if (Get32BigEndian(h + kModificationDate) < kSeconds1904To1970) return false;
    if (!AllZero(h + kZerosFrom, h + kMacBinaryHeaderBytes)) return false;

    fork.offset = kMacBinaryHeaderBytes;
    fork.length = static_cast<uint32_t>(dataFork > 0 ? dataFork : resourceFork);
    return true;
}

}  // namespace corvane
