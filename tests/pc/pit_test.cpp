// PIT channel 0 alone on a stand-in bus: a clock the test sets and an IRQ 0 it watches.
#include <gtest/gtest.h>

#include "pc/core/pit.h"
#include "pc/hardware.h"

namespace {

// Checks the timer's count reading and its tick schedule against a clock that moves when a test
// sets it. The callbacks reach the bus through its own address: they give the PIT the time and
// whether IRQ 0 is still busy, and count the pulses it sends.
struct Bus {
    int64_t now = 0;
    bool irq0_busy = false;
    int pulses = 0;
    pc::pit_8253 pit{{
        .ctx = this,
        .now = [](void* b) { return static_cast<Bus*>(b)->now; },
        .irq0_busy = [](void* b) { return static_cast<Bus*>(b)->irq0_busy; },
        .pulse_irq0 = [](void* b) { ++static_cast<Bus*>(b)->pulses; },
    }};

    // The count comes low byte first through one port; reading it in its own statement fixes that
    // order, which the operands of | would not.
    uint16_t read_count() {
        const uint8_t lo = pit.in(pit::channel0);
        return uint16_t(lo | pit.in(pit::channel0) << 8);
    }
};

int64_t ns_for_clocks(int64_t clocks) { return int64_t((__int128(clocks) * 1'000'000'000 + pit::hz - 1) / pit::hz); }

TEST(Pit, CountsDownFromTheDivisorAndALatchFreezesTheReading) {
    Bus bus;
    EXPECT_EQ(bus.read_count(), 0);  // 65536, as the 16 bits hold it
    bus.now = ns_for_clocks(1000);
    EXPECT_EQ(bus.read_count(), 65536 - 1000);
    bus.pit.out(pit::command, pit::latch_channel0);
    bus.now = ns_for_clocks(3000);
    EXPECT_EQ(bus.read_count(), 65536 - 1000) << "the latched count, not the live one";
    EXPECT_EQ(bus.read_count(), 65536 - 3000) << "the latch is spent";
    bus.pit.out(pit::command, 0x36);  // reprogramming the rate is not honoured
    EXPECT_EQ(bus.read_count(), 65536 - 3000);
    EXPECT_EQ(bus.pit.in(pit::command), 0);
}

TEST(Pit, RaisesEachTickOnceWhenDueAndTheLastWasTaken) {
    Bus bus;
    const int64_t first = pc::pit_8253::tick_due_ns(1);
    EXPECT_EQ(bus.pit.next_tick_ns(), first);
    EXPECT_FALSE(bus.pit.raise_due(first - 1));
    bus.irq0_busy = true;
    EXPECT_FALSE(bus.pit.raise_due(first)) << "the PIC still holds the last tick";
    bus.irq0_busy = false;
    EXPECT_TRUE(bus.pit.raise_due(first));
    EXPECT_EQ(bus.pulses, 1);
    EXPECT_FALSE(bus.pit.raise_due(first));
    EXPECT_EQ(bus.pit.next_tick_ns(), pc::pit_8253::tick_due_ns(2));
    // A tick is 65536 PIT clocks, to the nanosecond over a day of them.
    EXPECT_EQ(pc::pit_8253::tick_due_ns(1573040), ns_for_clocks(int64_t(1573040) * 65536));
}

TEST(Pit, OverdueTicksAreCountedAndTheLatestIsStillRaised) {
    Bus bus;
    const int64_t now = pc::pit_8253::tick_due_ns(10);
    // Ticks 1 to 9 lie before tick 10's due time and are counted; tick 10 itself is left to be
    // raised.
    EXPECT_EQ(bus.pit.pass_overdue(now), 9);
    EXPECT_EQ(bus.pit.next_tick_ns(), now);
    EXPECT_TRUE(bus.pit.raise_due(now));
    EXPECT_EQ(bus.pit.pass_overdue(now), 0);
    // Tick 11 comes next now, and the next multiple of 8 is 16.
    EXPECT_EQ(bus.pit.batched_tick_ns(8), pc::pit_8253::tick_due_ns(16));
}

}  // namespace
