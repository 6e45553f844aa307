#include "codec/decode/recency_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace corvane {
namespace {

// The list as a plain vector: the byte produced goes to the front, the others keep their
// order.
struct ModelList {
    ModelList() {
        for (uint32_t b = 0x20; b <= 0x7F; ++b) order.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x00; b <= 0x1F; ++b) order.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xA0; b <= 0xDF; ++b) order.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0x80; b <= 0x9F; ++b) order.push_back(static_cast<uint8_t>(b));
        for (uint32_t b = 0xE0; b <= 0xFF; ++b) order.push_back(static_cast<uint8_t>(b));
    }
    void Produce(uint8_t byte) {
        order.erase(std::find(order.begin(), order.end(), byte));
        order.insert(order.begin(), byte);
    }
    std::vector<uint8_t> order;
};

std::vector<uint8_t> Order(const RecencyList& list) {
    std::vector<uint8_t> order;
    for (uint32_t i = 0; i < 256; ++i) order.push_back(list.At(i));
    return order;
}

TEST(RecencyList, StartsWithTheSpaceAndThePrintableBytes) {
    const RecencyList list;
    const struct {
        uint32_t index;
        uint8_t byte;
    } cases[] = {{0, 0x20},   {33, 0x41},  {95, 0x7F},  {96, 0x00},  {127, 0x1F}, {128, 0xA0},
                 {191, 0xDF}, {192, 0x80}, {223, 0x9F}, {224, 0xE0}, {255, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(list.At(c.index), c.byte) << c.index;
    EXPECT_EQ(Order(list), ModelList().order);
}

TEST(RecencyList, ALiteralMovesToTheFrontAndOnlyTheBytesBeforeItShift) {
    RecencyList list;
    EXPECT_EQ(list.TakeAt(33), 0x41);  // 'A'
    EXPECT_EQ(list.At(0), 0x41);
    EXPECT_EQ(list.At(1), 0x20);
    EXPECT_EQ(list.At(33), 0x40);  // '@' shifted from 32
    EXPECT_EQ(list.At(34), 0x42);  // 'B' stays where it was
    EXPECT_EQ(list.TakeAt(0), 0x41);
    EXPECT_EQ(list.At(1), 0x20);  // taking the front changes nothing
    EXPECT_EQ(list.TakeAt(255), 0xFF);
    EXPECT_EQ(list.At(255), 0xFE);
}

// Copied bytes, handed over one by one or as a run: runs of few and of all 256 values,
// with repeats, the front and back bytes among them, give the order the model gives, and
// every index then finds the model's byte.
TEST(RecencyList, CopiedRunsLeaveTheOrderOfOneByteAtATime) {
    std::mt19937 rng(9);
    RecencyList list;
    ModelList model;
    for (int round = 0; round < 400; ++round) {
        const uint32_t length = round % 25 == 0 ? 600 : static_cast<uint32_t>(rng()) % 300;
        const uint32_t alphabet = round % 3 == 0 ? 256 : 1 + static_cast<uint32_t>(rng()) % 12;
        std::vector<uint8_t> run(length);
        for (uint8_t& b : run)
            b = static_cast<uint8_t>(0x61 + static_cast<uint32_t>(rng()) % alphabet);
        if (round % 2 == 0) {
            for (uint8_t b : run) list.Touch(b);
        } else {
            list.Produce(run.data(), static_cast<uint32_t>(run.size()));
        }
        for (uint8_t b : run) model.Produce(b);
        ASSERT_EQ(Order(list), model.order) << "round " << round << ", " << length << " bytes";
        for (const uint32_t index :
             {static_cast<uint32_t>(rng()) % 256, 128u, 255u, 129u, 127u, 63u, 64u, 191u, 192u}) {
            const uint8_t expected = model.order[index];
            model.Produce(expected);
            ASSERT_EQ(list.TakeAt(index), expected) << "round " << round << ", index " << index;
        }
        ASSERT_EQ(Order(list), model.order) << "round " << round;
    }
}

}  // namespace
}  // namespace corvane
