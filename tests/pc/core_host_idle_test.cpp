// A waiting machine and its caller's line: what the line has brought in is never slept
// through, whatever batch of ticks the machine is about to sleep in (on the host board),
// and a program that hears of bytes by the FIFO's interrupt is woken for that alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/core/core_internal.h"
#include "pc/hardware.h"
#include "pc/machine.h"
#include "pc/serial/line.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "pc/uart_regs.h"

namespace {

const uint16_t base = com::of(1).base;
std::string received;
int64_t handled_at = 0;  // machine time of the handler's last call

// As an interrupt-driven driver takes bytes: all the FIFO holds, then EOI.
void com1_handler(pc::regs&) {
    handled_at = pc::now_ns();
    while (pc::inb(base + uart::lsr) & uart::lsr_data_ready) received += char(pc::inb(base + uart::rbr));
    pc::outb(pic::command, pic::eoi);
}

bool key_waiting() {
    pc::regs r;
    r.set_ah(0x01);
    pc::intr(0x16, r);
    return !r.zero();
}

// The FIFO on at a trigger of 14, its interrupt on and unmasked, the handler above at IRQ 4.
void take_com1_by_interrupt() {
    pc::set_vector(uint8_t(pic::vector_base + com::of(1).irq), com1_handler);
    pc::outb(base + uart::fcr, uart::fcr_enable | uart::fcr_trigger_14);
    pc::outb(base + uart::mcr, uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
    pc::outb(base + uart::ier, uart::ier_erbfi);
    pc::outb(pic::mask, uint8_t(pc::inb(pic::mask) & ~(1u << com::of(1).irq)));
}

// COM1 on one end of a socket pair, the test the caller on the other; the rest of the host
// board as a door gets it, headless.
struct HostMachine {
    int caller = -1;
    explicit HostMachine(const char* line_options) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        caller = sv[1];
        setenv("TOLMEC_COM1", ("fd:" + std::to_string(sv[0]) + line_options).c_str(), 1);
        setenv("TOLMEC_CONSOLE", "none", 1);
        pc::power_on(pc::host_board);
        take_com1_by_interrupt();
    }
    ~HostMachine() {
        pc::power_off_quietly();
        close(caller);
        unsetenv("TOLMEC_COM1");
    }
};

// A single key stays below the FIFO's trigger, so only its time-out reports it: at this
// line speed four characters pass long before the next device service, just as a program
// that polls the keyboard settles and the machine goes to sleep with the key in the FIFO.
// Returns what went wrong, or nothing.
std::string first_key_slept_through() {
    HostMachine m(",bps=10000000");
    received.clear();
    const int64_t margin = 1'000'000'000;
    // The window is narrow (the settle has to end before the next device service): it is
    // tried many times over, each key a round of its own.
    for (size_t key = 0; key < 2000; ++key) {
        const char c = char('a' + key % 26);
        // Where a sleep begun now would end: the key must not wait for it. A batch about to
        // end is slept out first, so a late key cannot pass for a prompt one.
        int64_t batch_end = pc::core::batched_tick_ns(64);
        if (batch_end - pc::now_ns() < margin) {
            while (pc::now_ns() < batch_end)
                if (key_waiting()) return "a key in the BIOS buffer";
            batch_end = pc::core::batched_tick_ns(64);
        }
        if (write(m.caller, &c, 1) != 1) return "the caller could not write";
        while (received.size() < key + 1 && pc::now_ns() < batch_end)
            if (key_waiting()) return "a key in the BIOS buffer";
        if (received.size() != key + 1) return "key " + std::to_string(key) + " waited for the batch's end";
        if (received.back() != c) return "key " + std::to_string(key) + " came in as another";
    }
    return {};
}

// In a process of its own: the host board takes the signals, and the descriptors open at
// its power-on are the only ones a later line could stand on.
TEST(HostIdle, AKeyInTheFifoIsTakenBeforeTheBatchOfTicksWouldEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string why = first_key_slept_through();
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(why.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A caller's burst on a slow line, to a program that waits at the keyboard and takes bytes
// by the interrupt: the machine sleeps from trigger to trigger (and to the time-out for the
// rest), not from byte to byte, and the bytes come in whole and in order.
TEST(Idle, ABurstWakesAWaitingMachineAtTheFifoTriggerNotAtEveryByte) {
    pc::test::power_on();
    pc::test::com(1).set_bps(1200);
    take_com1_by_interrupt();
    received.clear();
    int sleeps = 0;
    pc::test::on_idle([&] {
        ++sleeps;
        return false;
    });
    const std::string burst = "the quick brown fox jumps over the lazy dog";  // 43: three triggers and a rest
    const int64_t ticks0 = pc::test::ticks();
    pc::test::com(1).send(burst);
    for (int polls = 0; polls < 1'000'000 && received.size() < burst.size(); ++polls) ASSERT_FALSE(key_waiting());
    EXPECT_EQ(received, burst);
    // The test board wakes for every tick as well.
    const int64_t ticks = pc::test::ticks() - ticks0;
    EXPECT_LE(sleeps, ticks + 5) << "a wake for every byte: " << sleeps << " sleeps over " << ticks << " ticks";
    pc::test::on_idle(nullptr);
    pc::test::power_off();
}

// A lone key on a slow line to a waiting program: its time-out comes four characters after
// the key has come in, as the chip counts it, however the machine slept meanwhile.
TEST(Idle, ALoneKeyReachesTheHandlerAtItsTimeOut) {
    pc::test::power_on();
    pc::test::com(1).set_bps(1200);
    take_com1_by_interrupt();
    received.clear();
    for (int polls = 0; polls < 2000; ++polls) ASSERT_FALSE(key_waiting());  // waiting by now
    const int64_t ct = pc::char_time_ns(1200), sent = pc::now_ns();
    pc::test::com(1).send("k");
    for (int polls = 0; polls < 1'000'000 && received.empty(); ++polls) ASSERT_FALSE(key_waiting());
    EXPECT_EQ(received, "k");
    // In after a character, reported four later; a little more for the polls around it.
    EXPECT_GE(handled_at - sent, 5 * ct);
    EXPECT_LT(handled_at - sent, 6 * ct) << "the time-out ran from a late look, not from the key";
    pc::test::power_off();
}

}  // namespace
