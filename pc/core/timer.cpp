// PIT channel 0 as the BIOS programs it (divisor 65536, about 18.2 Hz), the BIOS's
// INT 08h handler that keeps the tick count at 0040:006Ch, and the BIOS's timed wait.
#include "pc/core/core_internal.h"
#include "pc/core/the_machine.h"
#include "pc/hardware.h"

namespace pc {

namespace {

constexpr __int128 ns_per_s = 1'000'000'000;

int64_t ticks_raised = 0;  // IRQ 0 edges raised since power-on
// When the next of them is due: kept, so a full delivery point compares instead of dividing.
int64_t next_due = 0;
// The same instant as a quotient and remainder of PIT clocks into nanoseconds, so that one
// tick on is an addition: a waiting door takes its ticks dozens at a time.
int64_t next_due_floor = 0, next_due_rest = 0;

constexpr int64_t tick_num = int64_t(pit::bios_divisor) * 1'000'000'000;  // a tick in ns, times hz
constexpr int64_t tick_ns_whole = tick_num / pit::hz, tick_ns_rest = tick_num % pit::hz;

void set_next_due(int64_t floor, int64_t rest) {
    next_due_floor = floor;
    next_due_rest = rest;
    next_due = floor + (rest > 0 ? 1 : 0);
}

void set_ticks_raised(int64_t n) {
    ticks_raised = n;
    const __int128 num = __int128(n + 1) * tick_num;
    set_next_due(int64_t(num / pit::hz), int64_t(num % pit::hz));
}

void count_tick_raised() {
    int64_t floor = next_due_floor + tick_ns_whole, rest = next_due_rest + tick_ns_rest;
    if (rest >= pit::hz) {
        ++floor;
        rest -= pit::hz;
    }
    ++ticks_raised;
    set_next_due(floor, rest);
}

int64_t ticks_due(int64_t now) {
    if (now <= 0) return 0;
    return int64_t(__int128(now) * pit::hz / (pit::bios_divisor * ns_per_s));
}

// Channel 0 counts down from 65536 once per tick; a latch command freezes a reading,
// which then comes out low byte first.
class pit8253 final : public io_device {
public:
    void reset() { *this = pit8253{}; }
    bool owns(uint16_t port) const override { return port >= pit::channel0 && port <= pit::command; }

    uint8_t in(uint16_t port) override {
        if (port != pit::channel0) return 0;
        if (!latched_) {
            latch_ = count_now();
            latched_ = true;
            high_next_ = false;
        }
        const uint8_t v = high_next_ ? uint8_t(latch_ >> 8) : uint8_t(latch_);
        if (high_next_) latched_ = false;
        high_next_ = !high_next_;
        return v;
    }

    void out(uint16_t port, uint8_t value) override {
        // Only the latch command is honoured: the BIOS rate is what every tick user expects.
        if (port == pit::command && (value & 0xC0) == 0 && (value & 0x30) == 0) {
            latch_ = count_now();
            latched_ = true;
            high_next_ = false;
        }
    }

private:
    static uint16_t count_now() {
        const int64_t now = now_ns();
        const __int128 pit_clocks = __int128(now) * pit::hz / ns_per_s;
        return uint16_t(pit::bios_divisor - pit_clocks % pit::bios_divisor);
    }
    uint16_t latch_ = 0;
    bool latched_ = false, high_next_ = false;
};

pit8253 the_pit;

// The BIOS tick: count up, wrap at midnight and say so, let INT 1Ch users see it, EOI.
void bios_timer_tick(regs&) {
    uint32_t count = core::bda_dword(bios_data::tick_count) + 1;
    if (count >= bios_data::ticks_per_day) {
        count = 0;
        core::bda()[bios_data::midnight] = 1;
    }
    core::set_bda_dword(bios_data::tick_count, count);
    regs r;
    core::call_handler(0x1C, r);
    core::the_machine().pic.out(pic::command, pic::eoi);
}

// INT 15h 86h, the AT BIOS's wait: CX:DX microseconds of machine time with interrupts on.
// The machine sleeps through it, so a program that waits this way costs the host nothing.
void bios_system_services(regs& r) {
    if (r.ah() != 0x86) {
        r.set_ah(0x86);  // the BIOS's "function not supported"
        r.flags |= flag_cf;
        return;
    }
    sti();
    const int64_t until = now_ns() + int64_t(uint32_t(r.cx) << 16 | r.dx) * 1000;
    while (now_ns() < until) core::idle_sleep(until);
    r.flags &= uint16_t(~flag_cf);
}

}  // namespace

namespace core {

io_device& pit_device() { return the_pit; }

int64_t tick_due_ns(int64_t tick) {
    // The first instant at which `tick` ticks have passed.
    const __int128 num = __int128(tick) * pit::bios_divisor * ns_per_s;
    return int64_t((num + pit::hz - 1) / pit::hz);
}

int64_t next_tick_ns() { return next_due; }

int64_t batched_tick_ns(int64_t batch) {
    const int64_t next = ticks_raised + 1;
    return tick_due_ns((next + batch - 1) / batch * batch);
}

void pass_overdue_ticks(int64_t now) {
    const int64_t missed = ticks_due(now) - ticks_raised - (core::the_machine().pic.busy(0) ? 0 : 1);
    if (missed <= 0) return;
    uint64_t count = uint64_t(core::bda_dword(bios_data::tick_count)) + uint64_t(missed);
    if (count >= uint64_t(bios_data::ticks_per_day)) {
        count %= uint64_t(bios_data::ticks_per_day);
        core::bda()[bios_data::midnight] = 1;
    }
    core::set_bda_dword(bios_data::tick_count, uint32_t(count));
    set_ticks_raised(ticks_raised + missed);
}

bool timer_raise_due(int64_t now) {
    if (now < next_due || core::the_machine().pic.busy(0)) return false;
    set_irq_line(0, true);
    set_irq_line(0, false);
    count_tick_raised();
    return true;
}

}  // namespace core

void install_timer() {
    the_pit.reset();
    set_ticks_raised(0);
    // The count starts at the time of day, as the BIOS sets it from the real-time clock.
    const double day = core::seconds_of_day(0);
    core::set_bda_dword(bios_data::tick_count, uint32_t(day * double(pit::hz) / double(pit::bios_divisor)));
    core::bda()[bios_data::midnight] = 0;
    set_vector(0x08, bios_timer_tick);
    set_vector(0x15, bios_system_services);
}

}  // namespace pc
