// The header writer. Every record is written at its own level (a level-3 record as level
// 2) with its whole path, in the form LHa for UNIX gives that level:
//
//   level 0  0 L  1 checksum  2 method  7 packed size  11 original size  15 DOS stamp
//            19 attribute  20 level 0  21 N  22 path  22+N CRC, then by OS id: 'U' and
//            the UNIX extension (minor version, Unix time, mode, user id, group id;
//            L = N + 34); any other OS id alone (L = N + 23); none (L = N + 22; a PMarc
//            member's comment follows its CRC). A record without a CRC ends after the
//            path (L = N + 20).
//   level 1  the level-0 base up to the OS id, with 0x20 at 19 and the last component as
//            its name (L = N + 25), then the size of the first extended header. The extended
//            headers follow the base and count in the packed size.
//   level 2  0 total length T (16 bits)  2 method  7 packed  11 original  15 Unix seconds
//            19 0x20  20 level 2  21 CRC  23 OS id  24 first size; the extended
//            headers lie within T, the first (0x00) holding the CRC-16 of the whole header
//            taken with that field 0.
//
// The extended headers, in this order, each one only when the record has it:
//   0x01 the last component (level 2: whenever the path is not empty; level 1: when it
//        is longer than the base holds), 0x02 the folders, 0xFF after each,
//   0x40 the MS-DOS attribute when it is not 0x20 (the base holds 0x20, as LHa writes it;
//        this reader takes 0x40 under OS ids 'M', 'H' and none only),
//   0x50 mode, 0x51 group and user id, 0x52 group name, 0x53 user name, 0x54 Unix time.
// A level-2 header carries its time in the base, so there 0x54 goes only under OS id 'U',
// whose readers take it from either place.
//
// A level-0 path keeps its folders in the name field. Peers take a 0xFF there for a
// character, so the separator is the one each system's readers split at and this reader
// turns into '/' again: '/' under 'U' and 'H' (the first keeps a backslash as a
// character, the second has it for a separator of its own), ':' under 'm' (the reader's
// Macintosh exchange undone), '\\' under every other OS id, as MS-DOS tools write it.
//
// Where a record cannot be written at its level:
// - a level-0 path too long for the length byte gets a level-1 header;
// - sizes beyond 32 bits (at level 1: with the extended headers counted) get a level-2
//   header with an extended header 0x42 holding both sizes in 64 bits; a level-0 or
//   level-1 record's stamp then becomes its Unix time;
// - a level-2 header never starts with the end-of-archive byte: when the low byte of its
//   length would be 0, one zero byte of padding follows. OS-9/68k ('K') writes the length
//   two bytes short, and so does this writer for a record of that OS id.
// A text too long for any header (the last component over 65481 bytes, or what a level-2
// header's 64 KiB leave for the folders and the Unix names) is cut after its last whole
// character that fits.
#include "format/header_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/header_reader.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint32_t kMaxLengthByte = 255;
constexpr uint32_t kLevel0BaseOverName = 22;  // through the name, before the CRC
constexpr uint32_t kLevel1LengthOverName = 25;
constexpr uint32_t kLevel2BaseBytes = 26;    // fixed part and the first size field
constexpr uint32_t kHeaderCrcBytes = 5;      // 0x00, the CRC, the next size
constexpr uint32_t kSizesHeaderBytes = 19;   // 0x42: the type, two 64-bit sizes, the next size
constexpr uint32_t kTextHeaderOverhead = 3;  // type and next size around a text
constexpr uint32_t kMaxLevel2Length = 0xFFFF;
// The longest last component written: a level-2 header of 53 + M bytes (and a byte of
// padding) stays within its 16-bit length.
constexpr uint32_t kMaxWrittenName = 65481;
constexpr uint32_t kMaxExtendedText = 0xFFFF - kTextHeaderOverhead;
constexpr uint8_t kOsUnix = 'U';
// What a level-1 or level-2 base holds at offset 19. libarchive (bsdtar) takes a header
// with any other byte there for no header at all, so another attribute goes in 0x40.
constexpr uint8_t kBaseAttribute = 0x20;

class HeaderBytes {
  public:
    void Put8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
    void Put16(uint32_t v) {
        Put8(v);
        Put8(v >> 8);
    }
    void Put32(uint32_t v) {
        Put16(v);
        Put16(v >> 16);
    }
    void Put(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void Set16(uint32_t at, uint32_t v) {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint8_t* Data() { return bytes_.data(); }

  private:
    std::vector<uint8_t> bytes_;
};

// The first bytes of text that hold whole characters of the calling thread's code page
// and number at most room.
std::string CutToFit(const std::string& text, uint32_t room) {
    if (text.size() <= room) return text;
    const uint32_t codePage = GetThreadCodePage();
    const char* start = text.c_str();
    const char* end = start;
    for (const char* next = CharNextExA(codePage, end);
         next != end && static_cast<uint32_t>(next - start) <= room;
         next = CharNextExA(codePage, end))
        end = next;
    return text.substr(0, static_cast<size_t>(end - start));
}

// The OS id a header is written with: the record's own, and 'U' for a new entry that has
// none: the component writes as a UNIX tool, so names come back exactly as given.
uint8_t WrittenOs(const LHAHeader& record) {
    return record.osId == 0 && !record.readFromHeader ? kOsUnix : record.osId;
}

// What a header stores of the record, in the record's terms ('/' between folders).
struct Stored {
    uint8_t os;
    std::string path;     // the name, and "|target" for a link
    std::string folders;  // for a directory header: the path up to and with its last '/'
    std::string last;     // the rest of the path, for the name
    uint8_t fields;       // unixFields
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The name in the case it was stored in: the reader's folded form differs from it only in
// the case of its letters; anything else means the name was changed since, and is written.
const std::string& StoredCaseOf(const LHAHeader& record) {
    const std::string& stored = record.storedCaseName;
    if (stored.size() != record.name.size()) return record.name;
    for (size_t i = 0; i < stored.size(); ++i) {
        if (AsciiLower(stored[i]) != AsciiLower(record.name[i])) return record.name;
    }
    return stored;
}

Stored StoredOf(const LHAHeader& record) {
    Stored s;
    s.os = WrittenOs(record);
    const std::string& name = StoredCaseOf(record);
    s.path = record.linkTarget.empty() ? name : name + '|' + record.linkTarget;
    // A new folder gets the form LHa for UNIX gives one, its path ending in a separator:
    // lhasa takes a -lhd- member without one for the end of the archive. (A loaded one
    // keeps the name it was read with.)
    const bool folder = std::memcmp(record.methodId, "-lhd-", 5) == 0 && record.linkTarget.empty();
    if (folder && !record.readFromHeader && !s.path.empty() && s.path.back() != '/') s.path += '/';
    // '/' is never the second byte of a double-byte character, so a byte search finds
    // the separators.
    size_t split = s.path.rfind('/');
    split = split == std::string::npos ? 0 : split + 1;
    // A reader makes '/' of every backslash and 0xFF in a directory header, where they
    // can be characters of a folder's name: a backslash under these OS ids, a 0xFF in a
    // level-2 name. Such a path goes whole into the name, which keeps them ('/' is a
    // separator there too).
    const bool namesKeepBackslash = s.os == kOsUnix || s.os == 'H' || s.os == 'm';
    const std::string folderPart = s.path.substr(0, split);
    if ((namesKeepBackslash && folderPart.find('\\') != std::string::npos) ||
        folderPart.find('\xFF') != std::string::npos)
        split = 0;
    s.folders = s.path.substr(0, split);
    s.last = CutToFit(s.path.substr(split), kMaxWrittenName);
    s.fields = record.unixFields;
    return s;
}

void ExchangeMacintoshSeparators(std::string& text) {
    for (char& c : text) {
        if (c == ':')
            c = '/';
        else if (c == '/')
            c = ':';
    }
}

// A name as the name field or a 0x01 header holds it under the OS id.
std::string NameAsStored(std::string name, uint8_t os) {
    if (os == 'm') ExchangeMacintoshSeparators(name);
    return name;
}

// A level-0 path with the separator its OS id's readers take.
std::string LevelZeroPath(const Stored& s) {
    std::string path = s.path;
    if (s.os == 'm') {
        ExchangeMacintoshSeparators(path);
    } else if (s.os != kOsUnix && s.os != 'H') {
        // Not a '/' that follows a lone lead byte (a hostile name's): a backslash there
        // would make the two one double-byte character when the name is read again.
        const uint32_t codePage = GetThreadCodePage();
        bool afterLoneLead = false;
        for (char* p = path.data(); *p != '\0';) {
            char* next = CharNextExA(codePage, p);
            const bool single = next == p + 1;
            if (single && *p == '/' && !afterLoneLead) *p = '\\';
            afterLoneLead = single && IsDBCSLeadByteEx(codePage, static_cast<uint8_t>(*p));
            p = next;
        }
    }
    return path;
}

// The folders as a 0x02 header holds them: 0xFF after each.
std::string DirectoryAsStored(const std::string& folders) {
    std::string directory = folders;
    std::replace(directory.begin(), directory.end(), '/', '\xFF');
    return directory;
}

bool IsPmarcMethod(const char* methodId) {
    return methodId[0] == '-' && (methodId[1] | 0x20) == 'p' && (methodId[2] | 0x20) == 'm';
}

bool NeedsSizesHeader(const LHAHeader& record, uint64_t extendedBytes) {
    return record.packedSize + extendedBytes > UINT32_MAX || record.originalSize > UINT32_MAX;
}

// One extended header: its type and data, written with the size field of the next.
struct Extended {
    uint8_t type;
    std::string data;
};

// The extended headers of a level-1 or level-2 header, in the order of the table above,
// without 0x00 and 0x42.
std::vector<Extended> ExtendedHeaders(const LHAHeader& record, const Stored& s, uint8_t level,
                                      bool nameInBase) {
    std::vector<Extended> list;
    if (!nameInBase && !(level == 2 && s.path.empty()))
        list.push_back({0x01, NameAsStored(s.last, s.os)});
    if (!s.folders.empty()) list.push_back({0x02, DirectoryAsStored(s.folders)});
    const auto put16 = [](std::string& data, uint32_t v) {
        data += static_cast<char>(v & 0xFF);
        data += static_cast<char>(v >> 8 & 0xFF);
    };
    // A new entry's attribute 0 is one it never had: it reads back as the base's 0x20.
    if (record.attribute != kBaseAttribute && !(!record.readFromHeader && record.attribute == 0)) {
        Extended attribute{0x40, {}};
        put16(attribute.data, record.attribute);
        list.push_back(attribute);
    }
    if (s.fields & kUnixModeField) {
        Extended mode{0x50, {}};
        put16(mode.data, record.unixPermissions);
        list.push_back(mode);
    }
    if (s.fields & kUnixIdsField) {
        Extended ids{0x51, {}};
        put16(ids.data, record.unixGroupId);
        put16(ids.data, record.unixUserId);
        list.push_back(ids);
    }
    if (s.fields & kUnixGroupNameField) list.push_back({0x52, record.groupName});
    if (s.fields & kUnixUserNameField) list.push_back({0x53, record.userName});
    if ((s.fields & kUnixTimeField) && (level != 2 || s.os == kOsUnix)) {
        Extended time{0x54, {}};
        const uint32_t seconds = static_cast<uint32_t>(record.unixTime);
        put16(time.data, seconds & 0xFFFF);
        put16(time.data, seconds >> 16);
        list.push_back(time);
    }
    return list;
}

// Cuts the texts so that the headers take at most room bytes: the name keeps what the
// fixed fields leave, the folders what the name leaves, then the group and user names.
void FitExtendedHeaders(std::vector<Extended>& list, uint64_t room) {
    constexpr uint8_t kTextTypes[] = {0x01, 0x02, 0x52, 0x53};
    const auto isText = [&kTextTypes](uint8_t type) {
        return std::find(std::begin(kTextTypes), std::end(kTextTypes), type) !=
               std::end(kTextTypes);
    };
    uint64_t fixed = 0;
    for (const Extended& e : list)
        fixed += kTextHeaderOverhead + (isText(e.type) ? 0 : e.data.size());
    uint64_t left = room > fixed ? room - fixed : 0;
    for (const uint8_t type : kTextTypes) {
        for (Extended& e : list) {
            if (e.type != type) continue;
            e.data =
                CutToFit(e.data, static_cast<uint32_t>(std::min<uint64_t>(left, kMaxExtendedText)));
            left -= e.data.size();
        }
    }
}

uint64_t ExtendedBytes(const std::vector<Extended>& list) {
    uint64_t total = 0;
    for (const Extended& e : list) total += kTextHeaderOverhead + e.data.size();
    return total;
}

// The size field that announces an extended header (its texts are cut to fit 16 bits).
uint32_t SizeField(const Extended& e) {
    return static_cast<uint32_t>(e.data.size()) + kTextHeaderOverhead;
}

// The size field that announces the list's first header, 0 for none.
uint32_t FirstSize(const std::vector<Extended>& list) {
    return list.empty() ? 0 : SizeField(list.front());
}

// Writes the list; each header ends with the size of the next, the last with 0. The size
// of the first is written by the caller, in the base part.
void PutExtendedHeaders(HeaderBytes& h, const std::vector<Extended>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        h.Put8(list[i].type);
        h.Put(list[i].data);
        h.Put16(i + 1 < list.size() ? SizeField(list[i + 1]) : 0);
    }
}

// Method, sizes (their low 32 bits), time stamp: offsets 2 to 18 of every layout.
void PutCommon(HeaderBytes& h, const LHAHeader& record, uint64_t packedSize, uint32_t stamp) {
    h.Put(std::string(record.methodId, 5));
    h.Put32(static_cast<uint32_t>(packedSize));
    h.Put32(static_cast<uint32_t>(record.originalSize));
    h.Put32(stamp);
}

void PutChecksum(HeaderBytes& h) {
    uint32_t sum = 0;
    const uint32_t length = h.Data()[0];
    for (uint32_t i = 2; i < length + 2; ++i) sum += h.Data()[i];
    h.Data()[1] = static_cast<uint8_t>(sum);
}

// What follows a level-0 header's CRC.
std::string LevelZeroTail(const LHAHeader& record, const Stored& s) {
    std::string tail;
    if (IsPmarcMethod(record.methodId) && !record.comment.empty()) return record.comment;
    if (s.os == 0) return tail;
    tail += static_cast<char>(s.os);
    if (s.os != kOsUnix) return tail;
    HeaderBytes ext;
    ext.Put8(record.unixExtensionVersion);
    ext.Put32(static_cast<uint32_t>(record.unixTime));
    ext.Put16(record.unixPermissions);
    ext.Put16(record.unixUserId);
    ext.Put16(record.unixGroupId);
    tail.append(reinterpret_cast<const char*>(ext.Data()), ext.Size());
    return tail;
}

// The level-0 header, or false when the path does not fit its length byte.
bool PutLevel0Form(HeaderBytes& h, const LHAHeader& record, const Stored& s) {
    const std::string path = LevelZeroPath(s);
    const std::string tail = record.crcPresent ? LevelZeroTail(record, s) : std::string();
    const uint64_t length =
        kLevel0BaseOverName - 2 + path.size() + (record.crcPresent ? 2 : 0) + tail.size();
    if (length > kMaxLengthByte) return false;
    h.Put8(static_cast<uint32_t>(length));
    h.Put8(0);
    PutCommon(h, record, record.packedSize, record.timeStamp);
    h.Put8(record.attribute);
    h.Put8(0);
    h.Put8(static_cast<uint32_t>(path.size()));
    h.Put(path);
    if (record.crcPresent) {
        h.Put16(record.crc);
        h.Put(tail);
    }
    PutChecksum(h);
    return true;
}

// The level-1 header, or false when its packed size would not fit 32 bits.
bool PutLevel1Form(HeaderBytes& h, const LHAHeader& record, const Stored& s) {
    const std::string name = NameAsStored(s.last, s.os);
    const bool nameInBase = name.size() + kLevel1LengthOverName <= kMaxLengthByte;
    std::vector<Extended> list = ExtendedHeaders(record, s, 1, nameInBase);
    FitExtendedHeaders(list, UINT64_MAX);
    // A level-1 packed size counts the extended headers too.
    const uint64_t extended = ExtendedBytes(list);
    if (NeedsSizesHeader(record, extended)) return false;
    const std::string baseName = nameInBase ? name : std::string();

    h.Put8(static_cast<uint32_t>(baseName.size()) + kLevel1LengthOverName);
    h.Put8(0);
    PutCommon(h, record, record.packedSize + extended, record.timeStamp);
    h.Put8(kBaseAttribute);
    h.Put8(1);
    h.Put8(static_cast<uint32_t>(baseName.size()));
    h.Put(baseName);
    h.Put16(record.crc);
    h.Put8(s.os);
    h.Put16(FirstSize(list));
    PutChecksum(h);  // covers the base part, up to and with the first size field
    PutExtendedHeaders(h, list);
    return true;
}

void PutLevel2Form(HeaderBytes& h, const LHAHeader& record, const Stored& s) {
    std::vector<Extended> list = ExtendedHeaders(record, s, 2, false);
    const bool sizes = NeedsSizesHeader(record, 0);
    const uint32_t fixed = kLevel2BaseBytes + kHeaderCrcBytes + (sizes ? kSizesHeaderBytes : 0);
    FitExtendedHeaders(list, kMaxLevel2Length - 1 - fixed);  // a byte kept for padding
    const uint32_t total = fixed + static_cast<uint32_t>(ExtendedBytes(list));
    // OS-9/68k's readers take a length that leaves out its own two bytes.
    uint32_t length = s.os == 'K' ? total - 2 : total;
    const bool padded = (length & 0xFF) == 0;
    if (padded) ++length;
    // A level-0 or level-1 record's stamp is an MS-DOS date-time; here it is Unix seconds.
    const uint32_t stamp = record.level >= 2
                               ? record.timeStamp
                               : static_cast<uint32_t>((record.unixFields & kUnixTimeField)
                                                           ? record.unixTime
                                                           : DosTimeToUnix(record.timeStamp));

    h.Put16(length);
    PutCommon(h, record, record.packedSize, stamp);
    h.Put8(kBaseAttribute);
    h.Put8(2);
    h.Put16(record.crc);
    h.Put8(s.os);
    h.Put16(kHeaderCrcBytes);
    const uint32_t crcField = h.Size() + 1;
    h.Put8(0x00);
    h.Put16(0);  // the header's CRC, taken below over the whole header with this field 0
    if (sizes) {
        h.Put16(kSizesHeaderBytes);
        h.Put8(0x42);
        h.Put32(static_cast<uint32_t>(record.packedSize));
        h.Put32(static_cast<uint32_t>(record.packedSize >> 32));
        h.Put32(static_cast<uint32_t>(record.originalSize));
        h.Put32(static_cast<uint32_t>(record.originalSize >> 32));
    }
    h.Put16(FirstSize(list));
    PutExtendedHeaders(h, list);
    if (padded) h.Put8(0);

    PrepareCrc16Table();
    // A CRC of its own: the member's running CRC is not touched.
    h.Set16(crcField, Crc16Folded(0, h.Data(), h.Size()));
}

}  // namespace

void WriteHeader(MemoryFile& sink, const LHAHeader& record) {
    const Stored stored = StoredOf(record);
    HeaderBytes h;
    const bool written = record.level < 2 && !NeedsSizesHeader(record, 0) &&
                         ((record.level == 0 && PutLevel0Form(h, record, stored)) ||
                          PutLevel1Form(h, record, stored));
    if (!written) {
        h = HeaderBytes();
        PutLevel2Form(h, record, stored);
    }
    sink.Write(h.Data(), h.Size());
}

}  // namespace corvane
