// PIT channel 0: the latch that reads its count, and the schedule of its ticks.
#include "pc/core/pit.h"

namespace pc {

namespace {

constexpr __int128 ns_per_s = 1'000'000'000;
constexpr int64_t tick_num = int64_t(pit::bios_divisor) * 1'000'000'000;  // a tick in ns, times hz
constexpr int64_t tick_ns_whole = tick_num / pit::hz, tick_ns_rest = tick_num % pit::hz;

int64_t ticks_due(int64_t now) {
    if (now <= 0) return 0;
    return int64_t(__int128(now) * pit::hz / (pit::bios_divisor * ns_per_s));
}

}  // namespace

pit_8253::pit_8253(bus b) : bus_(b) { set_ticks_raised(0); }

// Channel 0 counts down from 65536 once per tick; a latch command freezes a reading,
// which then comes out low byte first.
uint8_t pit_8253::in(uint16_t port) {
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

void pit_8253::out(uint16_t port, uint8_t value) {
    // Only the latch command is honoured: the BIOS rate is what every tick user expects.
    if (port == pit::command && (value & 0xC0) == 0 && (value & 0x30) == 0) {
        latch_ = count_now();
        latched_ = true;
        high_next_ = false;
    }
}

uint16_t pit_8253::count_now() const {
    const int64_t now = bus_.now(bus_.ctx);
    const __int128 pit_clocks = __int128(now) * pit::hz / ns_per_s;
    return uint16_t(pit::bios_divisor - pit_clocks % pit::bios_divisor);
}

int64_t pit_8253::tick_due_ns(int64_t tick) {
    // The first instant at which `tick` ticks have passed.
    const __int128 num = __int128(tick) * pit::bios_divisor * ns_per_s;
    return int64_t((num + pit::hz - 1) / pit::hz);
}

int64_t pit_8253::batched_tick_ns(int64_t batch) const {
    const int64_t next = ticks_raised_ + 1;
    return tick_due_ns((next + batch - 1) / batch * batch);
}

int64_t pit_8253::pass_overdue(int64_t now) {
    const int64_t missed = ticks_due(now) - ticks_raised_ - (bus_.irq0_busy(bus_.ctx) ? 0 : 1);
    if (missed <= 0) return 0;
    set_ticks_raised(ticks_raised_ + missed);
    return missed;
}

void pit_8253::set_next_due(int64_t floor, int64_t rest) {
    next_due_floor_ = floor;
    next_due_rest_ = rest;
    next_due_ = floor + (rest > 0 ? 1 : 0);
}

void pit_8253::set_ticks_raised(int64_t n) {
    ticks_raised_ = n;
    const __int128 num = __int128(n + 1) * tick_num;
    set_next_due(int64_t(num / pit::hz), int64_t(num % pit::hz));
}

void pit_8253::count_tick_raised() {
    int64_t floor = next_due_floor_ + tick_ns_whole, rest = next_due_rest_ + tick_ns_rest;
    if (rest >= pit::hz) {
        ++floor;
        rest -= pit::hz;
    }
    ++ticks_raised_;
    set_next_due(floor, rest);
}

}  // namespace pc
