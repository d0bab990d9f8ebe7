// A waiting program on a board that batches its idle ticks: the ticks slept through are all
// taken on waking, at the same counts, and a tick that does something hands back at once.
#include <gtest/gtest.h>

#include "pc/core/core_internal.h"
#include "pc/hardware.h"
#include "pc/host/host.h"
#include "pc/machine.h"

namespace {

void start_stepped() { pc::core::clock_start_stepped({}); }
pc::line_opener no_line(int, pc::uart_kind& kind) {
    kind = pc::uart_kind::ns16550a;
    return [](std::string&) { return std::shared_ptr<pc::line_end>(); };
}
void jump_to(std::vector<pollfd>&, int64_t wake) { pc::core::clock_set(wake); }

// The host board's idle, on a clock that only the sleeps and delivery points move.
const pc::board batching_board = {
    .start = start_stepped,
    .console_on = pc::host_console::console_set_headless,
    .line = no_line,
    .step_ns = 1000,
    .at_delivery = nullptr,
    .batch_idle_ticks = true,
    .sleep = jump_to,
    .terminal = &pc::host_console::terminal,
};

int hook_ticks = 0;
int write_on_tick = 0;  // the hook writes a character on this tick (0: never)
pc::handler bios_08 = nullptr;
void tick_hook(pc::regs& r) {
    if (++hook_ticks == write_on_tick) {
        pc::regs v;
        v.ax = 0x0E00 | '*';
        pc::intr(0x10, v);
    }
    bios_08(r);
}

bool key_waiting() {
    pc::regs r;
    r.set_ah(0x01);
    pc::intr(0x16, r);
    return !r.zero();
}

int64_t ticks_overdue() {
    int64_t n = 0;
    while (pc::core::tick_due_ns(hook_ticks + n + 1) <= pc::now_ns()) ++n;
    return n;
}

TEST(IdleBatch, TheTicksSleptThroughAreTakenBeforeTheProgramPollsAgain) {
    const struct {
        int write_on;
        bool all_taken;
        const char* what;
    } cases[] = {
        {0, true, "quiet ticks: the whole batch at once"},
        {70, false, "a tick that writes to the screen hands back to the program"},
    };
    for (const auto& c : cases) {
        pc::power_on(batching_board);
        hook_ticks = 0;
        write_on_tick = c.write_on;
        bios_08 = pc::get_vector(0x08);
        pc::set_vector(0x08, tick_hook);
        const uint32_t count0 = pc::core::bda_dword(bios_data::tick_count);
        // Poll until the machine has slept through a batch and woken again.
        for (int polls = 0; polls < 1'000'000 && hook_ticks < 64; ++polls) ASSERT_FALSE(key_waiting());
        EXPECT_EQ(ticks_overdue(), 0) << c.what << ": the first batch has no writes";
        for (int polls = 0; polls < 1'000'000 && hook_ticks < 128; ++polls) {
            const int before = hook_ticks;
            ASSERT_FALSE(key_waiting());
            if (hook_ticks == before) continue;
            if (c.all_taken || hook_ticks < c.write_on) {
                EXPECT_EQ(ticks_overdue(), 0) << c.what << " at tick " << hook_ticks;
            } else {
                EXPECT_GT(ticks_overdue(), 0) << c.what << ": the program sees its tick's output first";
                break;
            }
        }
        // Counted all the same: the BIOS count went up by every tick the hook saw.
        EXPECT_EQ(pc::core::bda_dword(bios_data::tick_count) - count0, uint32_t(hook_ticks)) << c.what;
        pc::power_off_quietly();
    }
}

// The next tick's instant is kept as a running sum; over hours it must still be the
// instant the PIT's rate gives.
TEST(IdleBatch, TickInstantsHoldOverHours) {
    pc::power_on(batching_board);
    hook_ticks = 0;
    write_on_tick = 0;
    bios_08 = pc::get_vector(0x08);
    pc::set_vector(0x08, tick_hook);
    const int64_t three_hours = int64_t(3) * 3600 * 1'000'000'000;
    while (pc::now_ns() < three_hours) {
        (void)key_waiting();
        if (pc::core::next_tick_ns() != pc::core::tick_due_ns(hook_ticks + 1)) {
            ADD_FAILURE() << "tick " << hook_ticks << " is due at " << pc::core::next_tick_ns() << ", not "
                          << pc::core::tick_due_ns(hook_ticks + 1);
            break;
        }
    }
    EXPECT_GT(hook_ticks, 196'000) << pc::now_ns();
    pc::power_off_quietly();
}

}  // namespace

namespace {

// A board without a sysop's terminal: nobody sees the page, and what pc/ reports is still
// written on it.
TEST(NoTerminal, ABoardWithoutOneIsHeadlessAndReportsReachThePage) {
    pc::board b = batching_board;
    b.console_on = [] {};
    b.terminal = nullptr;
    pc::power_on(b);
    EXPECT_TRUE(pc::console_headless());
    pc::console_suspend();
    pc::console_resume();
    pc::report("no terminal");
    std::string row;
    for (int c = 0; c < 11; ++c) row += char(pc::screen().cells[0][c].ch);
    EXPECT_EQ(row, "no terminal");
    EXPECT_EQ(pc::screen().cur_row, 1) << "a report ends its line";
    pc::power_off_quietly();
}

}  // namespace
