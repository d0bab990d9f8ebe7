// The clock settings, the wall clock over the machine clock, and bad settings at start.
#include <time.h>

#include <cstdlib>

#include "pc/hardware.h"

#include "tests/pc/core_test_fixture.h"

namespace {

TEST(ClockSettings, RateParsing) {
    const struct {
        const char* text;
        bool ok;
        double want;
    } cases[] = {
        {"1", true, 1},     {"60", true, 60},  {"0.5", true, 0.5}, {"2.5e1", true, 25},
        {"0", false, 0},    {"-3", false, 0},  {"", false, 0},     {"abc", false, 0},
        {"60x", false, 0},  {" 60", false, 0}, {"inf", false, 0},  {"nan", false, 0},
        {"1e9", false, 0},
    };
    for (const auto& c : cases) {
        const auto r = pc::core::parse_clock_rate(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (r && c.ok) {
            EXPECT_DOUBLE_EQ(*r, c.want) << c.text;
        }
    }
}

TEST(ClockSettings, StartParsing) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"2026-12-22T23:59:50", true}, {"1980-01-01T00:00:00", true}, {"2024-02-29T12:00:00", true},
        {"2023-02-29T12:00:00", false}, {"2026-13-01T00:00:00", false}, {"2026-04-31T00:00:00", false},
        {"2026-12-22T24:00:00", false}, {"2026-12-22T12:60:00", false}, {"2026-12-22 12:00:00", false},
        {"2026-12-22T12:00", false},    {"2026-12-22T12:00:00Z", false}, {"1979-12-31T23:59:59", false},
        {"20x6-12-22T12:00:00", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::core::parse_clock_start(c.text).has_value(), c.ok) << c.text;
    const auto t = pc::core::parse_clock_start("2026-12-22T23:59:50");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->year, 2026);
    EXPECT_EQ(t->month, 12);
    EXPECT_EQ(t->day, 22);
    EXPECT_EQ(t->hour, 23);
    EXPECT_EQ(t->minute, 59);
    EXPECT_EQ(t->second, 50);
}

using WallClock = CoreMachine;

TEST_F(WallClock, RunsWithTheMachineClockAcrossMidnightAndTheYear) {
    pc::test::options o;
    o.year = 2026;
    o.month = 12;
    o.day = 31;
    o.hour = 23;
    o.minute = 59;
    o.second = 59;
    pc::test::power_on(o);
    pc::wall_time w = pc::wall_clock();
    EXPECT_EQ(w.year, 2026);
    EXPECT_EQ(w.second, 59);
    EXPECT_EQ(w.weekday, 4);  // a Thursday
    pc::test::advance_ms(1250);
    w = pc::wall_clock();
    EXPECT_EQ(w.year, 2027);
    EXPECT_EQ(w.month, 1);
    EXPECT_EQ(w.day, 1);
    EXPECT_EQ(w.hour, 0);
    EXPECT_EQ(w.minute, 0);
    EXPECT_EQ(w.second, 0);
    EXPECT_EQ(w.hundredths, 25);
    EXPECT_EQ(w.weekday, 5);
}

// Runs the real entry point with one bad setting; the program must never start.
[[noreturn]] void run_with(const char* name, const char* value) {
    setenv("TOLMEC_CONSOLE", "none", 1);
    setenv(name, value, 1);
    char prog[] = "door";
    char* argv[] = {prog, nullptr};
    const int status = pc::run(1, argv, [](int, char**) -> int { std::_Exit(7); });
    std::_Exit(100 + status);
}

TEST(ClockSettings, BadSettingEndsTheProgramBeforeItRuns) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"TOLMEC_CLOCK_RATE", "fast"}, {"TOLMEC_CLOCK_RATE", "0"}, {"TOLMEC_CLOCK_START", "yesterday"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(run_with(c.name, c.value), ::testing::ExitedWithCode(1), c.name) << c.value;
    }
}

int64_t host_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The host board reads its clock only every so many delivery points: a program that does
// nothing but read the tick count and the time of day must still see both go on, and no
// tick may come early. Exit codes: 0 all well, 2 ticks stopped, 3 a tick early, 4 the DOS
// time stood still.
int spin_on_the_clock(int, char**) {
    constexpr int64_t rate = 20, ticks_wanted = 6;
    constexpr int64_t tick_host_ns = pit::bios_divisor * 1'000'000'000 / pit::hz / rate;
    const int64_t start = host_now_ns();
    const uint16_t first = pc::peekw(bios_data::segment, bios_data::tick_count);
    pc::regs t;
    t.ax = 0x2C00;
    pc::intr(0x21, t);
    const uint16_t first_time = t.dx;
    uint16_t last = first;
    for (int64_t spins = 0; uint16_t(last - first) < ticks_wanted; ++spins) {
        if (spins > 2'000'000'000) return 2;
        const uint16_t now = pc::peekw(bios_data::segment, bios_data::tick_count);
        if (now != last) {
            last = now;
            // Tick n may come once n - 1 whole periods have passed since the one we started in.
            if (host_now_ns() - start < (uint16_t(now - first) - 1) * tick_host_ns) return 3;
        }
    }
    pc::regs r;
    r.ax = 0x2C00;
    pc::intr(0x21, r);
    return r.dx == first_time ? 4 : 0;
}

// The program on the host board, its clock 20 times as fast.
[[noreturn]] void run_on_host(int (*program)(int, char**)) {
    setenv("TOLMEC_CONSOLE", "none", 1);
    setenv("TOLMEC_CLOCK_RATE", "20", 1);
    char prog[] = "door";
    char* argv[] = {prog, nullptr};
    std::_Exit(pc::run(1, argv, program));
}

TEST(HostClock, ASpinningProgramSeesTicksAndTheTimeGoOnAndNoTickEarly) {
    EXPECT_EXIT(run_on_host(spin_on_the_clock), ::testing::ExitedWithCode(0), "");
}

// On the host, CLI, STI and a look at IF are no delivery point each: a program that does
// nothing else must still have its ticks come in. Exit codes: 0 all well, 2 ticks stopped.
int user_ticks = 0;
void count_user_tick(pc::regs&) { ++user_ticks; }

int spin_on_the_flag(int, char**) {
    pc::set_vector(0x1C, count_user_tick);
    for (int64_t spins = 0; user_ticks < 3; ++spins) {
        if (spins > 2'000'000'000) return 2;
        pc::cli();
        if (pc::interrupts_enabled()) return 2;
        pc::sti();
    }
    return 0;
}

TEST(HostClock, AProgramOfFlagUpdatesAloneStillTakesItsTicks) {
    EXPECT_EXIT(run_on_host(spin_on_the_flag), ::testing::ExitedWithCode(0), "");
}

}  // namespace
