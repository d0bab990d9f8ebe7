// The door state a fresh process starts with, before any reset has run.
#include <gtest/gtest.h>

#include "door/internal.h"

TEST(DoorState, InitialValues) {
    EXPECT_EQ(door_state.page_length, 23);
    EXPECT_STREQ(door_state.min_remaining, "12345");
    EXPECT_EQ(door_state.logoff_color, 13);
}
