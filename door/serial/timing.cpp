// Busy-wait timing, counted against the BIOS tick and calibrated on the PIT's count, and the
// polled transmitter wait.
#include <algorithm>
#include <cstdint>

#include "door/serial/serial_internal.h"
#include "pc/hardware.h"
#include "pc/uart_regs.h"

namespace {

constexpr uint32_t ms_per_tick = 55;

// Turns of the wait loop per millisecond. 32 bits: a current machine turns the loop
// far more than 65535 times in one tick.
uint32_t loops_per_ms = 0;

// The calibration's stretch: a 32nd of a tick (1.7 ms) instead of a whole one, so a
// start costs no more than that, read off the counter every `calibration_stride` turns.
constexpr uint16_t calibration_clocks = 2048;
constexpr uint32_t calibration_stride = 256;

uint16_t pit_count() {
    // Channel 0 counts down from 65536 once a tick; the latch holds one reading, low byte first.
    pc::outb(pit::command, pit::latch_channel0);
    const uint8_t lo = pc::inb(pit::channel0);
    return uint16_t(lo | pc::inb(pit::channel0) << 8);
}

// Counts turns of the wait loop (a BIOS tick read each, as in spin) against the PIT's
// count, which runs whether interrupts are on or not. Bounded all the same.
void calibrate_delay() {
    constexpr uint32_t bound = 1u << 28;
    const uint16_t start = pit_count();
    volatile uint16_t seen = bios_ticks();
    uint32_t n = 0;
    uint16_t passed = 0;
    while (n < bound) {
        for (uint32_t i = 0; i < calibration_stride; ++i, ++n) seen = bios_ticks();
        passed = uint16_t(start - pit_count());
        if (passed >= calibration_clocks) break;
    }
    (void)seen;
    const uint64_t per_ms = passed ? uint64_t(n) * uint64_t(pit::hz) / (uint64_t(passed) * 1000) : 0;
    loops_per_ms = per_ms > 0 ? uint32_t(std::min<uint64_t>(per_ms, UINT32_MAX)) : 1;
}

// Waits ms milliseconds. Whole ticks are counted off the BIOS count as it advances;
// loop turns measure only the part of a tick at either end, and all of the wait when
// the tick stands still (interrupts off).
void spin(uint16_t ms) {
    const uint64_t want = uint64_t(ms) * loops_per_ms;
    const uint64_t per_tick = uint64_t(ms_per_tick) * loops_per_ms;
    uint64_t done = 0;
    uint64_t turns = 0;
    bool first_edge = true;
    uint16_t last = bios_ticks();
    while (done + turns < want) {
        const uint16_t now = bios_ticks();
        if (now == last) {
            ++turns;
            continue;
        }
        const uint16_t passed = uint16_t(now - last);
        last = now;
        if (first_edge) {
            done += turns + uint64_t(passed - 1) * per_tick;
            first_edge = false;
        } else {
            done += uint64_t(passed) * per_tick;
        }
        turns = 0;
    }
}

}  // namespace

void calibrate_delay_once() {
    if (loops_per_ms == 0) calibrate_delay();
}

uint32_t loops_per_ms_value() { return loops_per_ms; }

// Calibration included: the next wait measures the loop again.
void reset_timing() { loops_per_ms = 0; }

void delay(uint16_t ms) {
    if (loops_per_ms == 0) {
        const uint16_t before = bios_ticks();
        calibrate_delay();
        const uint32_t elapsed = ms_per_tick * uint16_t(bios_ticks() - before);
        if (ms <= elapsed) return;
        ms = uint16_t(ms - elapsed);
    }
    spin(ms);
}

void ck_wait(uint16_t seconds) {
    const uint16_t ms = uint16_t(seconds * 1000u);
    delay(ms == 0 ? 10 : ms);
}

int wait_thr_empty() {
    uint16_t polls = 0;
    uint8_t passes = 0, seconds = 0;
    for (;;) {
        if (door_state.kbd_timed_out) return 0;
        if (pc::inb(uart_base + uart::lsr) & uart::lsr_thre) return 0;
        if (++polls < 32768) continue;
        polls = 0;
        if (++passes < 4) continue;
        ck_wait(1);
        if (++seconds == 2) return 1;
    }
}
