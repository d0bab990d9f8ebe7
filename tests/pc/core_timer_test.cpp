// The timer tick: its rate, the BIOS count word and its midnight, hooks on INT 08h, and
// how overdue ticks catch up.
#include "pc/hardware.h"
#include "tests/pc/core_test_fixture.h"

namespace {

using Timer = CoreMachine;

TEST_F(Timer, SteppedMinuteGivesEighteenPointTwoTicksASecond) {
    const int64_t before = pc::test::ticks();
    pc::test::advance_ms(60'000);
    // 60 s at 1193182/65536 Hz is 1092.4 ticks.
    EXPECT_EQ(pc::test::ticks() - before, 1092);
    pc::test::advance_ms(1000);
    EXPECT_EQ(pc::test::ticks() - before, 1110);  // 61 s: 1110.6
}

TEST_F(Timer, CountWordStartsAtTheTimeOfDayAndWrapsAtMidnight) {
    pc::test::options o;
    o.hour = 23;
    o.minute = 59;
    o.second = 58;
    pc::test::power_on(o);
    // 86398 s after midnight: 1573006.3 ticks.
    EXPECT_EQ(pc::test::ticks(), 1573006);
    EXPECT_EQ(pc::peekb(bios_data::segment, bios_data::midnight), 0);
    pc::test::advance_ms(5000);
    // 91 ticks later the count has passed 1573040 (1800B0h) and starts again.
    EXPECT_EQ(pc::test::ticks(), 1573006 + 91 - 1573040);
    EXPECT_EQ(pc::peekb(bios_data::segment, bios_data::midnight), 1);
    EXPECT_EQ(pc::peekw(bios_data::segment, bios_data::tick_count + 2), 0);  // the high word went back to 0 too
}

int hook_ticks = 0;
pc::handler old_08 = nullptr;
void tick_hook(pc::regs& r) {
    ++hook_ticks;
    old_08(r);  // the BIOS counts and acknowledges
}

TEST_F(Timer, HookOnVector08SeesEveryTickAndChains) {
    hook_ticks = 0;
    old_08 = pc::get_vector(0x08);
    pc::set_vector(0x08, tick_hook);
    const int64_t before = pc::test::ticks();
    pc::test::advance_ms(1000);
    EXPECT_EQ(hook_ticks, 18);
    EXPECT_EQ(pc::test::ticks() - before, 18);
    pc::set_vector(0x08, old_08);
}

TEST_F(Timer, HookThatForgetsTheEoiStopsTheTick) {
    hook_ticks = 0;
    pc::set_vector(0x08, [](pc::regs&) { ++hook_ticks; });
    pc::test::advance_ms(1000);
    EXPECT_EQ(hook_ticks, 1);  // as on a PC: IRQ 0 stays in service
}

TEST_F(Timer, TicksHeldBackByAMaskCatchUpAFewPerDeliveryPoint) {
    const int64_t before = pc::test::ticks();
    mask(0x01);
    pc::test::advance_ms(1000);
    EXPECT_EQ(pc::test::ticks(), before);
    unmask(0x01);
    (void)pc::peekb(bios_data::segment, bios_data::tick_count);
    const int64_t after_one = pc::test::ticks() - before;
    EXPECT_GE(after_one, 1);
    EXPECT_LE(after_one, 4);  // no pile-up at a single delivery point
    for (int i = 0; i < 20; ++i) (void)pc::peekb(bios_data::segment, bios_data::tick_count);
    EXPECT_EQ(pc::test::ticks() - before, 18);  // but none is lost
}

TEST_F(Timer, BusyWaitOnTheCountEnds) {
    // A calibration loop of the time: wait for the low byte to change.
    const uint8_t start = pc::peekb(bios_data::segment, bios_data::tick_count);
    long spins = 0;
    while (pc::peekb(bios_data::segment, bios_data::tick_count) == start && spins < 1'000'000) ++spins;
    EXPECT_LT(spins, 1'000'000);
    EXPECT_GT(spins, 1000);  // a tick is tens of thousands of delivery points
}

TEST_F(Timer, PitLatchReadsACountThatRunsDown) {
    pc::test::advance_ms(10);
    pc::outb(pit::command, pit::latch_channel0);
    const uint16_t first = uint16_t(pc::inb(pit::channel0) | pc::inb(pit::channel0) << 8);
    pc::test::advance_ms(20);
    pc::outb(pit::command, pit::latch_channel0);
    const uint16_t second = uint16_t(pc::inb(pit::channel0) | pc::inb(pit::channel0) << 8);
    EXPECT_LT(second, first);
    EXPECT_NEAR(first - second, 20 * 1193, 50);  // 1193 PIT clocks per ms
}

// INT 15h 86h waits its microseconds of machine time by sleeping (the idle machine's wait,
// which the test sees), with the tick counting on; a function it does not have is refused.
TEST_F(Timer, TheBiosWaitSleepsThroughItsTimeAndTheTickRunsOn) {
    int sleeps = 0;
    pc::test::on_idle([&] {
        ++sleeps;
        return false;
    });
    const int64_t start_ns = pc::now_ns();
    const int64_t start_ticks = pc::test::ticks();
    pc::regs r;
    r.ax = 0x8600;
    r.cx = 0x000F;  // 0F4240h: one second
    r.dx = 0x4240;
    pc::intr(0x15, r);
    EXPECT_FALSE(r.carry());
    const int64_t waited = pc::now_ns() - start_ns;
    EXPECT_GE(waited, 1'000'000'000);
    EXPECT_LT(waited, 1'001'000'000) << "no sleep runs past its end";
    EXPECT_EQ(pc::test::ticks() - start_ticks, 18);
    EXPECT_GE(sleeps, 1) << "the machine slept instead of spinning";

    pc::regs other;
    other.ax = 0x8800;  // extended memory size: not here
    pc::intr(0x15, other);
    EXPECT_TRUE(other.carry());
    EXPECT_EQ(other.ah(), 0x86);
}

}  // namespace
