// Builds member headers byte by byte for tests, e.g.
//   HeaderBuilder::Level1("MAIN.C").Os('M').Extended(0x02, "SRC\xff").Build()
// Level 3 is level 2 with a word size of 4 in place of the 16-bit length, a 32-bit total
// length at offset 24 and 4-byte extended-header size fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace corvane::test {

class HeaderBuilder {
  public:
    using Bytes = std::vector<uint8_t>;

    static HeaderBuilder Level0(std::string name) { return HeaderBuilder(0, std::move(name)); }
    static HeaderBuilder Level1(std::string name) { return HeaderBuilder(1, std::move(name)); }
    static HeaderBuilder Level2() { return HeaderBuilder(2, ""); }
    static HeaderBuilder Level3() { return HeaderBuilder(3, ""); }

    HeaderBuilder& Method(const std::string& id) {
        method_ = id;
        return *this;
    }
    HeaderBuilder& Packed(uint32_t n) {
        packed_ = n;
        return *this;
    }
    HeaderBuilder& Original(uint32_t n) {
        original_ = n;
        return *this;
    }
    HeaderBuilder& Stamp(uint32_t t) {
        stamp_ = t;
        return *this;
    }
    HeaderBuilder& Attribute(uint8_t a) {
        attribute_ = a;
        return *this;
    }
    HeaderBuilder& Crc(uint16_t c) {
        crc_ = c;
        return *this;
    }
    // Level 0: the header ends after the name (no CRC, no OS id).
    HeaderBuilder& NoCrc() {
        noCrc_ = true;
        return *this;
    }
    // Level 0: the header ends after the CRC (no OS id).
    HeaderBuilder& NoOs() {
        noOs_ = true;
        return *this;
    }
    HeaderBuilder& Os(char os) {
        os_ = static_cast<uint8_t>(os);
        return *this;
    }
    // Levels 0 and 1: bytes after the OS id (the OS extension), as given.
    HeaderBuilder& OsExtension(const Bytes& bytes) {
        osExtension_ = bytes;
        return *this;
    }
    // Levels 1 and 2: one more extended header of this type and data.
    HeaderBuilder& Extended(uint8_t type, const std::string& data) {
        extended_.push_back({type, Bytes(data.begin(), data.end())});
        return *this;
    }
    HeaderBuilder& Extended(uint8_t type, const Bytes& data) {
        extended_.push_back({type, data});
        return *this;
    }
    // Levels 2 and 3: an extended header 0x00 first, holding the CRC-16 of the whole
    // header as built (taken with that field 0), as LHa writes it. overBytes: over that
    // many more or fewer bytes than the header has (an OS-9 writer's view of its length).
    HeaderBuilder& HeaderCrc(int32_t overBytes = 0) {
        headerCrc_ = true;
        headerCrcOver_ = overBytes;
        extended_.insert(extended_.begin(), {0x00, Bytes{0, 0}});
        return *this;
    }
    // Level 2: the total length written this many bytes short (LHA for OS-9/68k leaves
    // the two length bytes out).
    HeaderBuilder& LengthShortBy(uint32_t bytes) {
        lengthShortBy_ = bytes;
        return *this;
    }

    uint8_t Level() const { return level_; }
    uint8_t OsId() const { return os_; }

    Bytes Build() const {
        Bytes out;
        auto put8 = [&](uint32_t v) { out.push_back(static_cast<uint8_t>(v)); };
        auto put16 = [&](uint32_t v) {
            put8(v & 0xFF);
            put8(v >> 8 & 0xFF);
        };
        auto put32 = [&](uint32_t v) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        };

        const uint32_t sizeWidth = level_ == 3 ? 4 : 2;
        auto putSize = [&](uint32_t v) { sizeWidth == 4 ? put32(v) : put16(v); };
        uint32_t extendedBytes = 0;
        for (const auto& e : extended_)
            extendedBytes += static_cast<uint32_t>(e.data.size()) + 1 + sizeWidth;

        put8(level_ == 3 ? 4 : 0);  // length, filled in below; level 3: the word size
        put8(0);                    // checksum, filled in below
        for (int i = 0; i < 5; ++i) put8(i < static_cast<int>(method_.size()) ? method_[i] : ' ');
        put32(level_ == 1 ? packed_ + extendedBytes : packed_);
        put32(original_);
        put32(stamp_);
        put8(attribute_);
        put8(level_);
        if (level_ >= 2) {
            put16(crc_);
            put8(os_);
            if (level_ == 3) put32(0);  // total length, filled in below
        } else {
            put8(static_cast<uint32_t>(name_.size()));
            out.insert(out.end(), name_.begin(), name_.end());
            if (!(level_ == 0 && noCrc_)) {
                put16(crc_);
                if (!(level_ == 0 && noOs_)) put8(os_);
            }
            out.insert(out.end(), osExtension_.begin(), osExtension_.end());
        }
        if (level_ != 0) {
            for (const auto& e : extended_) {
                putSize(static_cast<uint32_t>(e.data.size()) + 1 + sizeWidth);
                put8(e.type);
                out.insert(out.end(), e.data.begin(), e.data.end());
            }
            putSize(0);
        }
        if (level_ == 3) {
            const uint32_t total = static_cast<uint32_t>(out.size());
            for (int i = 0; i < 4; ++i) out[24 + i] = static_cast<uint8_t>(total >> (8 * i));
        } else if (level_ == 2) {
            const uint32_t total = static_cast<uint32_t>(out.size()) - lengthShortBy_;
            out[0] = static_cast<uint8_t>(total & 0xFF);
            out[1] = static_cast<uint8_t>(total >> 8);
        } else if (level_ == 1) {
            out[0] = static_cast<uint8_t>(25 + name_.size() + osExtension_.size());
        } else {
            out[0] = static_cast<uint8_t>(out.size() - 2);
        }
        if (headerCrc_) {
            const size_t field = level_ == 3 ? 33 : 27;
            const size_t over =
                static_cast<size_t>(static_cast<int64_t>(out.size()) + headerCrcOver_);
            uint32_t crc = 0;
            for (size_t i = 0; i < over && i < out.size(); ++i) {
                crc ^= out[i];
                for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
            }
            out[field] = static_cast<uint8_t>(crc);
            out[field + 1] = static_cast<uint8_t>(crc >> 8);
        }
        if (level_ < 2) {
            // The byte sum of the base header after its first two bytes.
            uint8_t sum = 0;
            for (uint32_t i = 2; i < out[0] + 2u && i < out.size(); ++i)
                sum = static_cast<uint8_t>(sum + out[i]);
            out[1] = sum;
        }
        return out;
    }

  private:
    struct ExtendedHeader {
        uint8_t type;
        Bytes data;
    };

    HeaderBuilder(uint8_t level, std::string name) : level_(level), name_(std::move(name)) {}

    uint8_t level_;
    std::string name_;
    std::string method_ = "-lh0-";
    uint32_t packed_ = 0;
    uint32_t original_ = 0;
    uint32_t stamp_ = 0;
    uint8_t attribute_ = 0x20;
    uint16_t crc_ = 0;
    bool noCrc_ = false;
    bool noOs_ = false;
    uint8_t os_ = 'M';
    uint32_t lengthShortBy_ = 0;
    bool headerCrc_ = false;
    int32_t headerCrcOver_ = 0;
    Bytes osExtension_;
    std::vector<ExtendedHeader> extended_;
};

// The bytes with the given values written over them from offset `at`, e.g. a damaged
// length field: Patched(header, 0, {0x01, 0x40}).
inline HeaderBuilder::Bytes Patched(HeaderBuilder::Bytes bytes, size_t at,
                                    std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes.at(at++) = v;
    return bytes;
}

}  // namespace corvane::test
