// The BIOS key buffer alone: sixteen keys in the order typed, round its ring, and a break
// taken once.
#include <gtest/gtest.h>

#include "pc/core/key_buffer.h"

namespace {

TEST(KeyBuffer, HoldsSixteenKeysInOrderRoundItsRing) {
    pc::key_buffer b;
    uint16_t key = 0;
    EXPECT_FALSE(b.pop(key));
    for (uint16_t round = 0; round < 3; ++round) {  // past the ring's end twice
        for (uint16_t i = 0; i < pc::key_buffer::keys; ++i) EXPECT_TRUE(b.push(uint16_t(round * 100 + i)));
        EXPECT_FALSE(b.push(0xFFFF)) << "a full buffer takes no more";
        EXPECT_EQ(b.count(), pc::key_buffer::keys);
        EXPECT_EQ(b.front(), round * 100);
        for (uint16_t i = 0; i < pc::key_buffer::keys - 3; ++i) {
            ASSERT_TRUE(b.pop(key));
            EXPECT_EQ(key, round * 100 + i);
        }
        for (uint16_t i = pc::key_buffer::keys - 3; i < pc::key_buffer::keys; ++i) {
            ASSERT_TRUE(b.pop(key));
            EXPECT_EQ(key, round * 100 + i);
        }
        EXPECT_EQ(b.count(), 0u);
        b.push(7);  // one left over moves the ring's start on
        ASSERT_TRUE(b.pop(key));
    }
}

TEST(KeyBuffer, ABreakIsTakenOnceAndANewBufferHasNone) {
    pc::key_buffer b;
    EXPECT_FALSE(b.take_break());
    b.raise_break();
    b.raise_break();
    EXPECT_TRUE(b.take_break());
    EXPECT_FALSE(b.take_break());
    b.raise_break();
    pc::key_buffer fresh;
    EXPECT_FALSE(fresh.take_break());
}

}  // namespace
