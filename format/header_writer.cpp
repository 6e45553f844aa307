// The header writer. The usual form is a level-0 layout with a UNIX extension, a
// one-byte length L = M + 34 (M: the length of the name written) and a byte checksum,
// carrying the record's own level byte:
//
//   0 L   1 checksum   2 method   7 packed size   11 original size   15 time stamp
//   19 attribute (0x20 for a level-1 record)   20 level   21 M   22 name
//   22+M CRC   24+M 'U'   25+M 0   26+M Unix time   30+M mode   32+M uid   34+M gid
//
// Read back as level 1, the bytes after the OS id are ignored and the group id stands
// where the size of the first extended header goes, so the form only serves records it
// carries whole. The others get a header every reader takes for what it is:
// - a level-0 record without a CRC: the level-0 layout that ends after the name
//   (L = M + 20), so it reloads without a CRC rather than with CRC 0;
// - a level-1 record with a group id, and a level-0 or level-1 record whose name does not
//   fit the length byte (M > 221): a real level-1 header, L = M + 25 (M = 0 and the name
//   in a 0x01 extended header when M > 230), with the extended headers 0x50 (mode),
//   0x51 (group and user id) and 0x54 (Unix time);
// - a record read from a level-2 or level-3 header: a level-2 header (16-bit total
//   length, time stamp in Unix seconds) with the extended headers 0x00 (the header's
//   CRC-16), 0x01 (the name), 0x50, 0x51 and 0x54, and one zero byte of padding when the
//   total length's low byte would be 0 (a first byte of 0 is the end-of-archive mark).
//   A record whose packed or original size needs more than 32 bits gets this form too,
//   with an extended header 0x42 holding both sizes in 64 bits (the base fields keep
//   their low 32 bits).
#include "format/header_writer.h"

#include <cstring>
#include <vector>

#include "format/crc16.h"
#include "format/header_reader.h"
#include "platform/code_page.h"

namespace corvane {

namespace {

constexpr uint32_t kLevel0LengthOverName = 34;  // the usual form: L = M + 34
constexpr uint32_t kNoCrcLengthOverName = 20;
constexpr uint32_t kLevel1LengthOverName = 25;
constexpr uint32_t kMaxLengthByte = 255;
constexpr uint8_t kOsUnix = 'U';
constexpr uint8_t kLevel1Attribute = 0x20;
constexpr uint32_t kLevel2BaseBytes = 26;  // fixed part and the first size field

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
    void Put(const void* data, uint32_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + count);
    }
    void Set16(uint32_t at, uint32_t v) {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint8_t* Data() { return bytes_.data(); }

  private:
    std::vector<uint8_t> bytes_;
};

struct WrittenName {
    const char* bytes;
    uint32_t length;
};

// The longest last component a header can carry: a level-2 header of 53 + M bytes (and a
// byte of padding) stays within its 16-bit length, and so does a level-1 0x01 header.
constexpr uint32_t kMaxWrittenName = 65481;

// The part of a name whose separators are all 0xFF after its last 0xFF. 0xFF is never
// the second byte of a double-byte character, so a plain byte search finds it. A part too
// long for any header is cut after its last whole character that fits.
WrittenName LastComponent(const char* name) {
    const char* last = std::strrchr(name, '\xFF');
    const char* start = last == nullptr ? name : last + 1;
    uint32_t length = static_cast<uint32_t>(std::strlen(start));
    if (length > kMaxWrittenName) {
        const uint32_t codePage = GetThreadCodePage();
        const char* end = start;
        for (const char* next = CharNextExA(codePage, end);
             next != end && static_cast<uint32_t>(next - start) <= kMaxWrittenName;
             next = CharNextExA(codePage, end))
            end = next;
        length = static_cast<uint32_t>(end - start);
    }
    return {start, length};
}

constexpr uint32_t kSizesHeaderBytes = 19;  // 0x42: the type, two 64-bit sizes, the next size

bool NeedsSizesHeader(const LHAHeader& record) {
    return record.packedSize > UINT32_MAX || record.originalSize > UINT32_MAX;
}

// Method, sizes (their low 32 bits), time stamp: offsets 2 to 18 of every layout.
void PutCommon(HeaderBytes& h, const LHAHeader& record, uint64_t packedSize) {
    h.Put(record.methodId, 5);
    h.Put32(static_cast<uint32_t>(packedSize));
    h.Put32(static_cast<uint32_t>(record.originalSize));
    h.Put32(record.timeStamp);
}

void PutChecksum(HeaderBytes& h) {
    uint32_t sum = 0;
    const uint32_t length = h.Data()[0];
    for (uint32_t i = 2; i < length + 2; ++i) sum += h.Data()[i];
    h.Data()[1] = static_cast<uint8_t>(sum);
}

// The UNIX records as extended headers; each ends with the next one's size field, and
// the last with 0. nameInHeader: also send the name as a 0x01 header, first.
void PutUnixExtendedHeaders(HeaderBytes& h, const LHAHeader& record, const WrittenName* name) {
    if (name != nullptr) {
        h.Put8(0x01);
        h.Put(name->bytes, name->length);
        h.Put16(5);
    }
    h.Put8(0x50);
    h.Put16(record.unixPermissions);
    h.Put16(7);
    h.Put8(0x51);
    h.Put16(record.unixGroupId);
    h.Put16(record.unixUserId);
    h.Put16(7);
    h.Put8(0x54);
    h.Put32(static_cast<uint32_t>(record.unixTime));
    h.Put16(0);
}

uint32_t UnixExtendedBytes(const WrittenName* name) {
    return (name != nullptr ? name->length + 3 : 0) + 5 + 7 + 7;
}

void PutUsualForm(HeaderBytes& h, const LHAHeader& record, const WrittenName& name) {
    h.Put8(name.length + kLevel0LengthOverName);
    h.Put8(0);
    PutCommon(h, record, record.packedSize);
    h.Put8(record.level == 1 ? kLevel1Attribute : record.attribute);
    h.Put8(record.level);
    h.Put8(name.length);
    h.Put(name.bytes, name.length);
    h.Put16(record.crc);
    h.Put8(kOsUnix);
    h.Put8(0);
    h.Put32(static_cast<uint32_t>(record.unixTime));
    h.Put16(record.unixPermissions);
    h.Put16(record.unixUserId);
    h.Put16(record.unixGroupId);
    PutChecksum(h);
}

void PutNoCrcForm(HeaderBytes& h, const LHAHeader& record, const WrittenName& name) {
    h.Put8(name.length + kNoCrcLengthOverName);
    h.Put8(0);
    PutCommon(h, record, record.packedSize);
    h.Put8(record.attribute);
    h.Put8(0);
    h.Put8(name.length);
    h.Put(name.bytes, name.length);
    PutChecksum(h);
}

void PutLevel1Form(HeaderBytes& h, const LHAHeader& record, const WrittenName& name) {
    const bool nameInBase = name.length + kLevel1LengthOverName <= kMaxLengthByte;
    const WrittenName* extendedName = nameInBase || name.length == 0 ? nullptr : &name;
    const uint32_t baseName = nameInBase ? name.length : 0;
    // A level-1 packed size counts the extended headers too.
    const uint64_t packed = record.packedSize + UnixExtendedBytes(extendedName);

    h.Put8(baseName + kLevel1LengthOverName);
    h.Put8(0);
    PutCommon(h, record, packed);
    h.Put8(record.level == 1 ? kLevel1Attribute : record.attribute);
    h.Put8(1);
    h.Put8(baseName);
    h.Put(name.bytes, baseName);
    h.Put16(record.crc);
    h.Put8(kOsUnix);
    h.Put16(extendedName != nullptr ? extendedName->length + 3 : 5);
    PutChecksum(h);  // covers the base part, up to and with the first size field
    PutUnixExtendedHeaders(h, record, extendedName);
}

void PutLevel2Form(HeaderBytes& h, const LHAHeader& record, const WrittenName& name) {
    const WrittenName* extendedName = name.length == 0 ? nullptr : &name;
    constexpr uint32_t kHeaderCrcBytes = 5;
    const bool sizes = NeedsSizesHeader(record);
    uint32_t total = kLevel2BaseBytes + kHeaderCrcBytes + (sizes ? kSizesHeaderBytes : 0) +
                     UnixExtendedBytes(extendedName);
    const bool padded = (total & 0xFF) == 0;
    if (padded) ++total;

    h.Put16(total);
    PutCommon(h, record, record.packedSize);
    h.Put8(record.attribute);
    h.Put8(2);
    h.Put16(record.crc);
    h.Put8(kOsUnix);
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
    h.Put16(extendedName != nullptr ? extendedName->length + 3 : 5);
    PutUnixExtendedHeaders(h, record, extendedName);
    if (padded) h.Put8(0);

    PrepareCrc16Table();
    // A CRC of its own: the member's running CRC is not touched.
    h.Set16(crcField, Crc16Folded(0, h.Data(), h.Size()));
}

}  // namespace

void WriteHeader(MemoryFile& sink, LHAHeader& record) {
    ReplaceSeparators(record.name.data(), '\xFF');
    const WrittenName name = LastComponent(record.name.c_str());

    HeaderBytes h;
    if (record.level >= 2 || NeedsSizesHeader(record)) {
        PutLevel2Form(h, record, name);
    } else if (record.level == 0 && record.crcPresent == 0 &&
               name.length + kNoCrcLengthOverName <= kMaxLengthByte) {
        PutNoCrcForm(h, record, name);
    } else if (name.length + kLevel0LengthOverName <= kMaxLengthByte &&
               (record.level == 0 || record.unixGroupId == 0)) {
        PutUsualForm(h, record, name);
    } else {
        PutLevel1Form(h, record, name);
    }
    sink.Write(h.Data(), h.Size());

    ReplaceSeparators(record.name.data(), '/');
}

}  // namespace corvane
