// -pm2-: the worked examples, streams written from the format's tables by a plain model
// (random codes re-sent at every output count the format names, copies into the spaces
// before the first byte and from 8192 bytes back), the corpus members, and damaged
// streams.
#include "codec/decode/pm2_decoder.h"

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

test::Unpacked UnpackPm2(const Bytes& packed, uint32_t originalSize) {
    return test::UnpackBytes(kMethodPm2, packed, static_cast<uint32_t>(packed.size()),
                             originalSize);
}

uint32_t Random(std::mt19937& rng, uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(rng);
}

constexpr uint32_t kLitBase[8] = {0, 8, 16, 32, 64, 96, 128, 192};
constexpr uint32_t kLitExtra[8] = {3, 3, 4, 5, 5, 5, 6, 6};
constexpr uint32_t kLenBase[5] = {17, 25, 33, 65, 129};
constexpr uint32_t kLenExtra[5] = {3, 3, 5, 6, 7};

// A code as the stream sends it: the lengths of symbols 0..n-1, or a single symbol.
struct SentCode {
    std::vector<uint8_t> lengths;  // the main code: n entries; a distance code: m entries
    int single = -1;               // the main code's single symbol n - 1 (min = 0)
};

// A -pm2- writer over a plain model of the decoder: the recency list as a vector, the
// output, and the schedule of the codes sent again.
class Pm2Writer {
  public:
    explicit Pm2Writer(uint32_t size) : size_(size) {
        for (uint32_t b = 0x20; b <= 0x7F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x00; b <= 0x1F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xA0; b <= 0xDF; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x80; b <= 0x9F; ++b) recent_.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xE0; b <= 0xFF; ++b) recent_.push_back(static_cast<uint8_t>(b));
        bits_.Put(1, 1);
    }

    void Main(const SentCode& code) {
        main_ = code;
        const uint32_t n = code.single >= 0 ? static_cast<uint32_t>(code.single) + 1
                                            : static_cast<uint32_t>(code.lengths.size());
        bits_.Put(n, 5);
        if (code.single >= 0) {
            bits_.Put(0, 3);
            needDistance_ = n >= 10 && n != 29;
            return;
        }
        needDistance_ = n >= 10;
        uint32_t min = 99, max = 0;
        for (uint8_t l : code.lengths) {
            if (l == 0) continue;
            min = std::min<uint32_t>(min, l);
            max = std::max<uint32_t>(max, l);
        }
        uint32_t width = 1;
        while ((1u << width) - 1 < max - min + 1) ++width;
        bits_.Put(min, 3).Put(width, 3);
        for (uint8_t l : code.lengths) bits_.Put(l == 0 ? 0 : l - min + 1, width);
        mainCodes_ = test::CanonicalCodes(code.lengths);
    }

    // The distance code; sent only when the main code needs one.
    void Distance(const std::vector<uint8_t>& lengths) {
        if (!needDistance_) return;
        for (uint8_t l : lengths) bits_.Put(l, 3);
        distance_ = lengths;
        distanceCodes_ = test::CanonicalCodes(lengths);
        distanceSingle_ = std::count(lengths.begin(), lengths.end(), 0) + 1 ==
                          static_cast<std::ptrdiff_t>(lengths.size());
    }

    bool NeedsDistance() const { return needDistance_; }
    const SentCode& MainCode() const { return main_; }
    const std::vector<uint8_t>& DistanceCode() const { return distance_; }

    void Literal(uint32_t symbol, uint32_t extra) {
        PutMain(symbol);
        bits_.Put(extra, kLitExtra[symbol]);
        Produce(recent_[kLitBase[symbol] + extra]);
    }

    // A copy in symbol `symbol` (8..28): `length` must be one it sends, D one the distance
    // class can send.
    void Copy(uint32_t symbol, uint32_t length, uint32_t d) {
        PutMain(symbol);
        if (symbol == 8) {
            bits_.Put(d, 6);
        } else if (symbol < 28) {
            if (symbol >= 23) bits_.Put(length - kLenBase[symbol - 23], kLenExtra[symbol - 23]);
            const uint32_t klass = d < 64 ? 0 : 31 - static_cast<uint32_t>(__builtin_clz(d)) - 5;
            if (!distanceSingle_)
                bits_.Put(distanceCodes_[klass].bits, distanceCodes_[klass].length);
            if (klass == 0) {
                bits_.Put(d, 6);
            } else {
                bits_.Put(d - (1u << (klass + 5)), klass + 5);
            }
        }
        const size_t distance = size_t{d} + 1;
        for (uint32_t k = 0; k < length; ++k)
            Produce(out_.size() >= distance ? out_[out_.size() - distance] : ' ');
    }

    // The output count whose codes are due next, or 0 when none is due: the decoder reads
    // them once the output has reached the count, unless the member is complete.
    uint32_t DueCount() const { return out_.size() >= next_ && out_.size() < size_ ? next_ : 0; }
    // The flag bit at 4096 and beyond, after which the caller sends the codes it calls for.
    void Flag(bool newMain) { bits_.Put(newMain ? 1 : 0, 1); }
    // Bits the decoder must never read.
    void Unread(const char* bits) { bits_.Put(bits); }
    void Sent() { next_ = next_ < 4096 ? next_ * 2 : next_ + 4096; }

    size_t Produced() const { return out_.size(); }
    Bytes Output() const {
        return Bytes(out_.begin(), out_.begin() + std::min(out_.size(), size_t{size_}));
    }
    Bytes Packed() const { return bits_.ToBytes(); }

  private:
    void PutMain(uint32_t symbol) {
        if (main_.single >= 0) return;
        bits_.Put(mainCodes_[symbol].bits, mainCodes_[symbol].length);
    }
    void Produce(uint8_t byte) {
        out_.push_back(byte);
        recent_.erase(std::find(recent_.begin(), recent_.end(), byte));
        recent_.insert(recent_.begin(), byte);
    }

    uint32_t size_;
    BitString bits_;
    std::vector<uint8_t> recent_;
    Bytes out_;
    SentCode main_;
    std::vector<test::Code> mainCodes_;
    std::vector<uint8_t> distance_;
    std::vector<test::Code> distanceCodes_;
    bool distanceSingle_ = false;
    bool needDistance_ = false;
    uint32_t next_ = 1024;
};

// A random main code: all 29 symbols, a random subset of them (at least 10 described), or
// literals and the two-byte copy only (fewer than 10 symbols: no distance code).
SentCode RandomMain(std::mt19937& rng) {
    SentCode code;
    switch (Random(rng, 0, 3)) {
        case 0:
        case 1:
            code.lengths = test::RandomCompleteLengths(29, 13, rng);
            break;
        case 2: {
            const uint32_t n = Random(rng, 10, 29);
            code.lengths.assign(n, 0);
            const uint32_t coded = Random(rng, 2, n);
            const std::vector<uint8_t> lengths = test::RandomCompleteLengths(coded, 12, rng);
            std::copy(lengths.begin(), lengths.end(), code.lengths.begin());
            std::shuffle(code.lengths.begin(), code.lengths.end(), rng);
            break;
        }
        default:
            code.lengths = test::RandomCompleteLengths(9, 7, rng);
            break;
    }
    return code;
}

std::vector<uint8_t> RandomDistance(uint32_t classes, std::mt19937& rng) {
    std::vector<uint8_t> lengths(classes, 0);
    if (Random(rng, 0, 4) == 0) {
        lengths[Random(rng, 0, classes - 1)] = static_cast<uint8_t>(Random(rng, 1, 7));
        return lengths;
    }
    lengths = test::RandomCompleteLengths(classes, 7, rng);
    return lengths;
}

// The symbols a code can send.
std::vector<uint32_t> Sendable(const SentCode& code) {
    if (code.single >= 0) return {static_cast<uint32_t>(code.single)};
    std::vector<uint32_t> symbols;
    for (uint32_t s = 0; s < code.lengths.size(); ++s)
        if (code.lengths[s] != 0) symbols.push_back(s);
    return symbols;
}

void RandomToken(Pm2Writer& w, std::mt19937& rng) {
    const std::vector<uint32_t> symbols = Sendable(w.MainCode());
    const uint32_t s = symbols[Random(rng, 0, static_cast<uint32_t>(symbols.size() - 1))];
    if (s < 8) {
        w.Literal(s, Random(rng, 0, (1u << kLitExtra[s]) - 1));
        return;
    }
    if (s == 8) {
        w.Copy(8, 2, Random(rng, 0, 63));
        return;
    }
    if (s == 28) {
        w.Copy(28, 256, 0);
        return;
    }
    const uint32_t length =
        s <= 22 ? s - 6 : kLenBase[s - 23] + Random(rng, 0, (1u << kLenExtra[s - 23]) - 1);
    std::vector<uint32_t> classes;
    const std::vector<uint8_t>& distance = w.DistanceCode();
    for (uint32_t d = 0; d < distance.size(); ++d)
        if (distance[d] != 0) classes.push_back(d);
    const uint32_t klass = classes[Random(rng, 0, static_cast<uint32_t>(classes.size() - 1))];
    uint32_t d;
    if (klass == 0) {
        d = Random(rng, 0, 63);
    } else {
        const uint32_t low = 1u << (klass + 5);
        d = Random(rng, 0, 3) == 0 ? 2 * low - 1 : Random(rng, low, 2 * low - 1);
    }
    w.Copy(s, length, d);
}

// A member of `size` bytes in random codes, sent again as the schedule says, with random
// flags from 4096 on.
Pm2Writer RandomMember(uint32_t size, std::mt19937& rng) {
    Pm2Writer w(size);
    w.Main(RandomMain(rng));
    w.Distance(RandomDistance(5, rng));
    while (w.Produced() < size) {
        RandomToken(w, rng);
        if (const uint32_t count = w.DueCount()) {
            if (count < 4096) {
                w.Distance(RandomDistance(count == 1024 ? 6 : 7, rng));
            } else {
                const bool newMain = Random(rng, 0, 2) == 0;
                w.Flag(newMain);
                if (newMain) w.Main(RandomMain(rng));
                if (newMain || count == 4096) w.Distance(RandomDistance(8, rng));
            }
            w.Sent();
        }
    }
    return w;
}

TEST(Pm2Member, TheWorkedExampleOfTheCommentedSample) {
    const Bytes packed = {0xEC, 0xA8, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x10,
                          0x31, 0x90, 0x3E, 0x8B, 0xC9, 0x3A, 0x15, 0x95, 0x83, 0xF2, 0x00};
    Bytes expected = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    expected.resize(128, 0);
    const test::Unpacked u = UnpackPm2(packed, 128);
    EXPECT_FALSE(u.damaged);
    EXPECT_EQ(u.bytes, expected);
    EXPECT_EQ(u.crc, 0x9784);
    EXPECT_EQ(test::Codec().bitReader.BitsConsumed(), 174u);
}

// Fewer than 10 main symbols: no distance code; a copy reaching before the first byte
// reads the spaces the window starts with.
TEST(Pm2Member, TheWorkedExampleOfACopyFromBeforeTheStart) {
    const test::Unpacked u = UnpackPm2({0xA4, 0x91, 0x08, 0x32, 0x80}, 3);
    EXPECT_FALSE(u.damaged);
    EXPECT_EQ(u.bytes, (Bytes{0x41, 0x20, 0x20}));
    EXPECT_EQ(u.crc, 0x0C48);
}

TEST(Pm2Member, RandomMembersDecodeToWhatTheModelProduced) {
    std::mt19937 rng(5);
    for (int member = 0; member < 40; ++member) {
        const uint32_t size = member < 10 ? Random(rng, 1, 5000) : Random(rng, 5000, 60000);
        SCOPED_TRACE(testing::Message() << "member " << member << ", " << size << " bytes");
        const Pm2Writer w = RandomMember(size, rng);
        const Bytes expected = w.Output();
        const test::Unpacked u = UnpackPm2(w.Packed(), size);
        ASSERT_FALSE(u.damaged);
        ASSERT_EQ(u.bytes.size(), expected.size());
        EXPECT_TRUE(u.bytes == expected);
        EXPECT_EQ(u.crc, CrcOf(expected));
    }
}

// The edges of the schedule: a member that ends exactly at 1024 or 4096 bytes reads no
// codes there; one a byte longer does; a copy that crosses a count has the codes read
// after it; the furthest copy reaches 8192 bytes back.
TEST(Pm2Member, CodesAreReadAtTheCountsAndTheWindowIsEightKilobytes) {
    SentCode literalsAndCopies;
    literalsAndCopies.lengths.assign(29, 0);
    for (uint32_t s : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) literalsAndCopies.lengths[s] = 4;
    literalsAndCopies.lengths[9] = 3;   // 3 bytes
    literalsAndCopies.lengths[27] = 3;  // 129..256 bytes
    literalsAndCopies.lengths[8] = 3;   // 2 bytes
    literalsAndCopies.lengths[22] = 4;  // 16 bytes
    literalsAndCopies.lengths[23] = 4;  // 17..24 bytes
    std::mt19937 rng(8);
    for (const uint32_t size : {1024u, 1025u, 4096u, 4097u, 8192u, 8193u, 9000u, 20000u}) {
        SCOPED_TRACE(size);
        Pm2Writer w(size);
        w.Main(literalsAndCopies);
        w.Distance({2, 2, 2, 3, 3});
        while (w.Produced() < size) {
            const size_t p = w.Produced();
            if (p > 8192 && Random(rng, 0, 3) == 0) {
                w.Copy(27, Random(rng, 129, 256), 8191);  // 8192 bytes back
            } else if (p % 7 == 3) {
                w.Copy(23, Random(rng, 17, 24), Random(rng, 0, 3) == 0 ? 1023 : 100);
            } else {
                w.Literal(Random(rng, 0, 7), Random(rng, 0, 7));
            }
            if (const uint32_t count = w.DueCount()) {
                if (count < 4096) {
                    w.Distance(count == 1024 ? std::vector<uint8_t>{2, 2, 2, 3, 3, 0}
                                             : std::vector<uint8_t>{2, 2, 3, 3, 3, 4, 4});
                } else {
                    w.Flag(count == 8192);
                    if (count == 8192) w.Main(literalsAndCopies);
                    if (count <= 8192) w.Distance({3, 3, 3, 3, 3, 3, 3, 3});
                }
                w.Sent();
            }
        }
        // At a count that is also the member's end nothing is read: codes that are none
        // follow there (six distance classes of 1 bit, a main code of no symbols).
        if (size == 1024) w.Unread("001 001 001 001 001 001");
        if (size == 4096 || size == 8192) w.Unread("1 00000 000");
        const Bytes expected = w.Output();
        const test::Unpacked u = UnpackPm2(w.Packed(), size);
        ASSERT_FALSE(u.damaged);
        EXPECT_TRUE(u.bytes == expected);
    }
}

// The lone symbol 28 (n = 29, min = 0) needs no distance code, so none is sent: its
// 256-byte repeats of the spaces before the start take no bits at all, and the first bits
// after its main code are the flag at 4096 (a new main code: the lone literal symbol 0,
// whose index 1 is '!').
TEST(Pm2Member, TheLoneRepeatSymbolSendsNoDistanceCode) {
    const test::Unpacked u = UnpackPm2(test::PackBits("1 11101 000  1 00001 000 001"), 4097);
    ASSERT_FALSE(u.damaged);
    Bytes expected(4096, ' ');
    expected.push_back('!');
    EXPECT_EQ(u.bytes, expected);
}

// Codes that are none, symbols with no meaning and runaway streams are damage.
TEST(Pm2Member, CodesThatAreNoneAndRunawayStreamsAreDamaged) {
    const struct {
        const char* bits;
        uint32_t size;
        bool damaged;
    } cases[] = {
        // The ignored bit, n, min, width and n values; then, for n >= 10, five distance
        // lengths; then symbols.
        {"1 00000 000", 1, true},                      // no symbols at all
        {"1 00010 001 001 1 0  0 000", 1, true},       // lengths 1 and 0: incomplete
        {"1 00010 001 001 1 1  0 000", 1, false},      // lengths 1 and 1: a literal
        {"1 11111 000", 1, true},                      // the single symbol 30: no meaning
        {"1 11110 000", 1, true},                      // the single symbol 29
        {"1 11101 000", 300, false},                   // the single symbol 28, no bits at all
        {"1 00010 111 111 1111111 0000001", 1, true},  // a length of 133 bits
        // Lengths 1, 2 and 3 for symbols 0, 1 and 9: incomplete.
        {"1 01010 001 010 01 10 00 00 00 00 00 00 00 11  001 001 000 000 000", 1, true},
        // Lengths 1, 2 and 2 (codes 0, 10, 11) and a distance code of classes 0 and 1
        // (codes 0, 1): a literal, then symbol 9, class 0, D = 0: three spaces.
        {"1 01010 001 010 01 10 00 00 00 00 00 00 00 10  001 001 000 000 000  0 000  11 0 000000",
         4, false},
        // The same with no class in the distance code: damage only once a copy needs one.
        {"1 01010 001 010 01 10 00 00 00 00 00 00 00 10  000 000 000 000 000  0 000", 1, false},
        {"1 01010 001 010 01 10 00 00 00 00 00 00 00 10  000 000 000 000 000  0 000  11", 4, true},
        // The single symbol 0 reads literals from the zero bits past the end, until the
        // stream has run far past its packed bytes.
        {"1 00001 000", 10, false},
        {"1 00001 000", 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(UnpackPm2(test::PackBits(c.bits), c.size).damaged, c.damaged);
    }
}

TEST(Pm2Member, FlippedBitsInCorpusMembersFailTheCrcAndStayInBounds) {
    std::mt19937 rng(13);
    const std::vector<test::CorpusMember> members = test::CorpusMembersOf({kMethodPm2});
    ASSERT_FALSE(members.empty());
    size_t flips = 0, caught = 0;
    for (const test::CorpusMember& m : members) {
        for (int f = 0; f < 40; ++f) {
            Bytes packed = m.packed;
            const size_t bit = static_cast<size_t>(rng() % (packed.size() * 8));
            packed[bit / 8] = static_cast<uint8_t>(packed[bit / 8] ^ (0x80 >> (bit % 8)));
            const test::Unpacked u =
                test::UnpackBytes(kMethodPm2, packed, m.header.packedSize, m.header.originalSize);
            ++flips;
            if (u.damaged || u.crc != m.header.crc) ++caught;
        }
        const Bytes half(m.packed.begin(), m.packed.begin() + m.packed.size() / 2);
        const test::Unpacked cut =
            test::UnpackBytes(kMethodPm2, half, m.header.packedSize, m.header.originalSize);
        EXPECT_TRUE(cut.damaged || cut.crc != m.header.crc);
    }
    EXPECT_GE(caught * 10, flips * 9) << caught << " of " << flips;
}

TEST(Pm2Corpus, EveryMemberDecodesToItsCrc) {
    EXPECT_EQ(test::ExpectCorpusMembersDecode({kMethodPm2}), 2u);
}

}  // namespace
}  // namespace corvane
