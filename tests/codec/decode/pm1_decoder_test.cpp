// -pm1-: the worked example, streams written from the format's tables by a plain model
// (every selector, every kind of copy at every width the output size gives, runs of every
// length), the corpus members, and damaged streams.
#include "codec/decode/pm1_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/decode/corpus_members.h"
#include "codec/decode/packed_input.h"
#include "codec/decode/packed_stream.h"
#include "codec/decode/test_context.h"
#include "format/crc16.h"

namespace corvane {
namespace {

using test::BitString;
using test::Bytes;

uint16_t CrcOf(const Bytes& b) {
    PrepareCrc16Table();
    test::Engine().runningCrc = 0;
    return AddBytesToCrc(test::Engine(), b.data(), static_cast<uint32_t>(b.size()));
}

test::Unpacked UnpackPm1(const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(kMethodPm1, packed, static_cast<uint32_t>(packed.size()),
                             originalSize);
}

// The class codes, selector by selector: a class and one bit string that sends it.
struct ClassCode {
    uint32_t klass;
    const char* bits;
};
const std::vector<std::vector<ClassCode>> kClassCodes = {
    {{0, "0000"}, {1, "0001"}, {2, "001"}, {3, "01"}, {4, "10"}, {5, "11"}},
    {{0, "000"}, {1, "001"}, {2, "010"}, {3, "10"}, {4, "11"}, {5, "011"}},
    {{0, "000"}, {1, "001"}, {2, "01"}, {3, "10"}, {4, "110"}, {5, "111"}},
    {{0, "00"}, {1, "010"}, {2, "011"}, {3, "10"}, {4, "110"}, {5, "111"}},
    {{0, "00"}, {1, "010"}, {2, "10"}, {3, "011"}, {4, "110"}, {5, "111"}},
    {{0, "00"}, {1, "010"}, {2, "10"}, {3, "11"}, {4, "0110"}, {5, "0111"}},
    {{0, "00"}, {1, "01"}, {2, "100"}, {3, "101"}, {4, "110"}, {5, "111"}},
    {{0, "00"}, {1, "01"}, {2, "100"}, {3, "11"}, {4, "1010"}, {5, "1011"}},
    {{0, "00"}, {1, "01"}, {2, "10"}, {3, "110"}, {4, "1110"}, {5, "1111"}},
    {{0, "0"}, {1, "1000"}, {2, "101"}, {3, "110"}, {4, "111"}, {5, "1001"}},
    {{0, "0"}, {1, "1000"}, {2, "101"}, {3, "11"}, {4, "10010"}, {5, "10011"}},
    {{0, "0"}, {1, "1000"}, {2, "1001"}, {3, "101"}, {4, "110"}, {5, "111"}},
    {{0, "0"}, {1, "100"}, {2, "1010"}, {3, "110"}, {4, "111"}, {5, "1011"}},
    {{0, "0"}, {1, "100"}, {2, "101"}, {3, "110"}, {4, "1110"}, {5, "1111"}},
    {{0, "0"}, {1, "100"}, {2, "11"}, {3, "1010"}, {4, "10110"}, {5, "10111"}},
    {{0, "0"}, {1, "10"}, {2, "1100"}, {3, "1101"}, {4, "1110"}, {5, "1111"}},
    {{0, "0"}, {1, "10"}, {2, "110"}, {3, "1110"}, {4, "11110"}, {5, "11111"}},
    {{2, "01"}, {3, "10"}, {3, "000"}, {4, "11"}, {4, "001"}},
    {{0, "00"}, {1, "010"}, {2, "10"}, {3, "11"}, {4, "011"}},
    {{0, "00"}, {1, "01"}, {2, "10"}, {3, "110"}, {4, "111"}},
    {{0, "0"}, {1, "1000"}, {2, "101"}, {3, "11"}, {4, "1001"}},
    {{0, "0"}, {1, "100"}, {2, "101"}, {3, "110"}, {4, "111"}},
    {{0, "0"}, {1, "100"}, {2, "11"}, {3, "1010"}, {4, "1011"}},
    {{0, "0"}, {1, "10"}, {2, "110"}, {3, "1110"}, {4, "1111"}},
    {{0, "000"}, {1, "001"}, {2, "01"}, {3, "1"}},
    {{0, "00"}, {1, "010"}, {2, "1"}, {3, "011"}},
    {{0, "00"}, {1, "01"}, {2, "10"}, {3, "11"}},
    {{0, "0"}, {1, "100"}, {2, "11"}, {3, "101"}},
    {{0, "0"}, {1, "10"}, {2, "110"}, {3, "111"}},
    {{0, "0"}, {1, "10"}, {2, "11"}},
    {{0, "0"}, {1, "1"}},
    {{0, ""}},
};

constexpr uint32_t kLitBase[6] = {0, 16, 32, 64, 128, 192};
constexpr uint32_t kLitExtra[6] = {4, 4, 5, 6, 6, 6};

// A -pm1- writer over a plain model of the decoder's state: the recency list as a vector,
// the output so far. Commands go in the order the stream allows: a run shorter than 216
// literals is followed by a copy.
class Pm1Writer {
  public:
    explicit Pm1Writer(uint32_t selector) : selector_(selector) {
        bits_.Put(selector, 5);
        for (uint32_t b = 0x20; b <= 0x7F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x00; b <= 0x1F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xA0; b <= 0xDF; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x80; b <= 0x9F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xE0; b <= 0xFF; ++b) recent_.push_back(static_cast<uint8_t>(b));
    }

    // A literal run; each literal is a code (an index into kClassCodes[selector]) and the
    // value of its extra bits.
    struct Literal {
        uint32_t code;
        uint32_t extra;
    };
    void Run(const std::vector<Literal>& literals) {
        const uint32_t r = static_cast<uint32_t>(literals.size());
        EXPECT_FALSE(copyDue_);
        bits_.Put(1, 1);
        if (r <= 3) {
            bits_.Put(r - 1, 2);
        } else if (r <= 10) {
            bits_.Put(3, 2).Put(r - 4, 3);
        } else if (r <= 24) {
            bits_.Put(3, 2).Put(7, 3).Put(r - 11, 4);
        } else if (r <= 88) {
            bits_.Put(3, 2).Put(7, 3).Put(14, 4).Put(r - 25, 6);
        } else {
            bits_.Put(3, 2).Put(7, 3).Put(15, 4).Put(r - 89, 7);
        }
        for (const Literal& l : literals) {
            const ClassCode& c = kClassCodes[selector_][l.code];
            bits_.Put(c.bits);
            bits_.Put(l.extra, kLitExtra[c.klass]);
            Produce(recent_[kLitBase[c.klass] + l.extra]);
        }
        copyDue_ = r < 216;
    }

    // A copy of `count` bytes from D + 1 back, as the given kind.
    void Copy(uint32_t kind, uint32_t count, uint32_t d) {
        const size_t p = out_.size();
        if (!copyDue_) bits_.Put(0, 1);
        copyDue_ = false;
        switch (kind) {  // the kind's code, with the bits the output size forces left out
            case 0:
                bits_.Put(p >= 576 ? "000" : p >= 64 ? "00" : "0");
                break;
            case 1:
                bits_.Put(p >= 576 ? "001" : "01");
                break;
            case 2:
                bits_.Put(p >= 2624 ? "111" : p >= 64 ? "11" : "1");
                break;
            case 3:
                bits_.Put("10");
                break;
            case 4:
                bits_.Put("01");
                break;
            default:
                bits_.Put("110");
                break;
        }
        if (kind >= 2) {
            if (count <= 5) {
                bits_.Put(count - 3, 2);
            } else if (count <= 10) {
                bits_.Put(3, 2).Put(count - 6, 3);
            } else if (count <= 14) {
                bits_.Put(3, 2).Put(5, 3).Put(count - 11, 2);
            } else if (count <= 22) {
                bits_.Put(3, 2).Put(6, 3).Put(count - 15, 3);
            } else if (count <= 84) {
                bits_.Put(3, 2).Put(7, 3).Put(count - 23, 6);
            } else if (count <= 116) {
                bits_.Put(3, 2).Put(7, 3).Put(62, 6).Put(count - 85, 5);
            } else {
                bits_.Put(3, 2).Put(7, 3).Put(63, 6).Put(count - 117, 7);
            }
        }
        const uint32_t base[6] = {0, 64, 0, 64, 576, 2624};
        bits_.Put(d - base[kind], Width(kind, p));
        for (uint32_t k = 0; k < count; ++k) Produce(out_[out_.size() - d - 1]);
    }

    // The distance field's width for the kind at output size p, from the format's table.
    static uint32_t Width(uint32_t kind, size_t p) {
        switch (kind) {
            case 0:
            case 2:
                return 6;
            case 1:
                return 8;
            case 3:
                return p < 320 ? 8 : 9;
            case 4:
                return p < 832 ? 8 : p < 1088 ? 9 : p < 1600 ? 10 : 11;
            default:
                return p < 2880   ? 8
                       : p < 3136 ? 9
                       : p < 3648 ? 10
                       : p < 4672 ? 11
                       : p < 6720 ? 12
                                  : 13;
        }
    }

    bool CopyDue() const { return copyDue_; }
    const Bytes& Output() const { return out_; }
    Bytes Packed() const { return bits_.ToBytes(); }

  private:
    void Produce(uint8_t byte) {
        out_.push_back(byte);
        recent_.erase(std::find(recent_.begin(), recent_.end(), byte));
        recent_.insert(recent_.begin(), byte);
    }

    uint32_t selector_;
    BitString bits_;
    std::vector<uint8_t> recent_;
    Bytes out_;
    bool copyDue_ = false;
};

// Random commands up to about `size` bytes: runs of every length class (216 among them,
// followed by another run), copies of every kind the output allows, with counts and
// distances over their whole ranges, the furthest distances included.
Bytes RandomMember(Pm1Writer& w, uint32_t selector, size_t size, std::mt19937& rng) {
    const uint32_t codes = static_cast<uint32_t>(kClassCodes[selector].size());
    auto literal = [&] {
        const uint32_t code = static_cast<uint32_t>(rng()) % codes;
        const uint32_t extra = kLitExtra[kClassCodes[selector][code].klass];
        return Pm1Writer::Literal{
            code, static_cast<uint32_t>(static_cast<uint32_t>(rng()) % (1u << extra))};
    };
    auto between = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(rng);
    };
    while (w.Output().size() < size) {
        if (!w.CopyDue()) {
            const uint32_t lengths[] = {between(1, 3),   between(4, 10),   between(11, 24),
                                        between(25, 88), between(89, 215), 216};
            std::vector<Pm1Writer::Literal> run(lengths[static_cast<uint32_t>(rng()) % 6]);
            for (auto& l : run) l = literal();
            w.Run(run);
            continue;
        }
        const uint32_t p = static_cast<uint32_t>(w.Output().size());
        struct Kind {
            uint32_t kind, low, high;
        };
        std::vector<Kind> kinds = {{0, 0, 63}, {2, 0, 63}};
        if (p > 64) kinds.push_back({1, 64, 319}), kinds.push_back({3, 64, 575});
        if (p > 576) kinds.push_back({4, 576, 2623});
        if (p > 2624) kinds.push_back({5, 2624, 10815});
        const Kind k = kinds[static_cast<uint32_t>(rng()) % kinds.size()];
        const uint32_t high = std::min(k.high, p - 1);
        const uint32_t d = static_cast<uint32_t>(rng()) % 4 == 0 ? high : between(k.low, high);
        const uint32_t counts[] = {between(3, 5),    between(6, 10),  between(11, 14),
                                   between(15, 22),  between(23, 84), between(85, 116),
                                   between(117, 244)};
        w.Copy(k.kind, k.kind <= 1 ? 2 : counts[static_cast<uint32_t>(rng()) % 7], d);
    }
    return w.Packed();
}

TEST(Pm1Member, TheWorkedExample) {
    // Selector 29, a run of three literals (A, B, C at indexes 33, 34, 35), then a kind-2
    // copy of 9 bytes from 3 back.
    const test::Unpacked u = UnpackPm1({0xEE, 0xC3, 0x8B, 0x1F, 0x61, 0x00}, 12);
    EXPECT_FALSE(u.damaged);
    EXPECT_EQ(std::string(u.bytes.begin(), u.bytes.end()), "ABCABCABCABC");
    EXPECT_EQ(u.crc, 0xFFD8);
}

// Every selector, with streams long enough for the widest distance fields (13 bits from
// 6720 bytes on) and copies from the furthest back a copy reaches (10816 bytes).
TEST(Pm1Member, StreamsOfEverySelectorDecodeToWhatTheModelProduced) {
    std::mt19937 rng(1);
    for (uint32_t selector = 0; selector < 32; ++selector) {
        SCOPED_TRACE(testing::Message() << "selector " << selector);
        Pm1Writer w(selector);
        const Bytes packed = RandomMember(w, selector, 24000, rng);
        const Bytes& expected = w.Output();
        const test::Unpacked u = UnpackPm1(packed, static_cast<uint32_t>(expected.size()));
        ASSERT_FALSE(u.damaged);
        ASSERT_EQ(u.bytes.size(), expected.size());
        EXPECT_TRUE(u.bytes == expected);
        EXPECT_EQ(u.crc, CrcOf(expected));
    }
}

// A kind-5 copy at its full 13 bits reaches 10816 bytes back: here the member's second
// byte. 216 literals in a row call no copy, so the output grows by literals alone.
TEST(Pm1Member, TheFurthestCopyReachesTenThousandEightHundredSixteenBytesBack) {
    Pm1Writer w(0);
    const std::vector<Pm1Writer::Literal> run(216, Pm1Writer::Literal{5, 1});  // index 193
    for (int i = 0; i < 50; ++i) w.Run(run);
    w.Run(std::vector<Pm1Writer::Literal>(17, Pm1Writer::Literal{3, 7}));  // P = 10817
    w.Copy(5, 244, 10815);
    const Bytes& expected = w.Output();
    const test::Unpacked u = UnpackPm1(w.Packed(), static_cast<uint32_t>(expected.size()));
    ASSERT_FALSE(u.damaged);
    ASSERT_EQ(u.bytes.size(), 10817u + 244);
    EXPECT_TRUE(u.bytes == expected);
    EXPECT_TRUE(std::equal(u.bytes.begin() + 10817, u.bytes.end(), u.bytes.begin() + 1));
}

TEST(Pm1Member, TheOriginalSizeEndsAMemberInTheMiddleOfARunOrACopy) {
    std::mt19937 rng(4);
    Pm1Writer w(8);
    const Bytes packed = RandomMember(w, 8, 5000, rng);
    const Bytes& all = w.Output();
    for (uint32_t size : {1u, 2u, 3u, 100u, 1000u, 4001u, static_cast<uint32_t>(all.size() - 1)}) {
        const test::Unpacked u = UnpackPm1(packed, size);
        ASSERT_FALSE(u.damaged) << size;
        EXPECT_TRUE(std::equal(u.bytes.begin(), u.bytes.end(), all.begin())) << size;
    }
}

// A copy that reaches before the member's first byte is damage, and so is a stream that
// runs well past its packed bytes; reading a few zero bits past them is not.
TEST(Pm1Member, CopiesFromBeforeTheStartAndRunawayStreamsAreDamaged) {
    const struct {
        const char* bits;
        uint32_t size;
        bool damaged;
        const char* output;
    } cases[] = {
        // selector 31 (a class with no bits), run of 1: index 1 = '!', then a kind-0 copy.
        {"11111 1 00 0001  0 000000", 3, false, "!!!"},  // D = 0: the byte before
        {"11111 1 00 0001  0 000001", 3, true, ""},      // D = 1 at P = 1: before the start
        {"11111 0 000000", 2, true, ""},                 // a copy first: P = 0
        {"11111 1 01 0001 0010  1 00 000001", 5, false, "!\"!\"!"},  // kind 2, 3 bytes
        // After its literal the stream is zero bits: kind-0 copies of the last byte, far
        // past the packed bytes.
        {"11111 1 00 0001", 10, false, "!!!!!!!!!!"},
        {"11111 1 00 0001", 5000, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const test::Unpacked u = UnpackPm1(test::PackBits(c.bits), c.size);
        EXPECT_EQ(u.damaged, c.damaged);
        if (!c.damaged) {
            EXPECT_EQ(std::string(u.bytes.begin(), u.bytes.end()), c.output);
        }
    }
}

TEST(Pm1Member, FlippedBitsInCorpusMembersFailTheCrcAndStayInBounds) {
    std::mt19937 rng(12);
    const std::vector<test::CorpusMember> members = test::CorpusMembersOf({kMethodPm1});
    ASSERT_FALSE(members.empty());
    size_t flips = 0, caught = 0;
    for (const test::CorpusMember& m : members) {
        if (m.header.originalSize > 100000) continue;
        // Only the bits the stream uses: the generated members' packed data ends in padding.
        test::Unpack(m);
        const uint64_t used =
            std::min<uint64_t>(test::Codec().bitReader.BitsConsumed(), m.packed.size() * 8ull);
        for (int f = 0; f < 4; ++f) {
            Bytes packed = m.packed;
            const size_t bit = static_cast<size_t>(rng() % used);
            packed[bit / 8] = static_cast<uint8_t>(packed[bit / 8] ^ (0x80 >> (bit % 8)));
            const test::Unpacked u =
                test::UnpackBytes(kMethodPm1, packed, m.header.packedSize, m.header.originalSize);
            ++flips;
            if (u.damaged || u.crc != m.header.crc) ++caught;
        }
        // Cut short: the archive holds only half the packed bytes.
        const Bytes half(m.packed.begin(), m.packed.begin() + m.packed.size() / 2);
        const test::Unpacked cut =
            test::UnpackBytes(kMethodPm1, half, m.header.packedSize, m.header.originalSize);
        EXPECT_TRUE(cut.damaged || cut.crc != m.header.crc);
    }
    EXPECT_GE(caught * 10, flips * 9) << caught << " of " << flips;
}

// The corpus: PMarc 1.24's members (which need zero bits past their packed bytes) and a
// member for each selector.
TEST(Pm1Corpus, EveryMemberDecodesToItsCrc) {
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodPm1}), 33u);
}

}  // namespace
}  // namespace corvane
