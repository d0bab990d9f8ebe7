// Busy-wait timing, the polled transmitter wait, and the timer-tick handler that
// watches the carrier and the caller's inactivity.
#include "door/serial/serial_internal.h"
#include "pc/uart_regs.h"

volatile flag tick_suspended = 0;

namespace {

constexpr uint32_t ms_per_tick = 55;

// Turns of the wait loop per millisecond. 32 bits: a current machine turns the loop
// far more than 65535 times in one tick.
uint32_t loops_per_ms = 0;

volatile uint16_t tick_count = 0;
volatile uint8_t cd_countdown = 10;
volatile uint16_t cd_misses = 0;
volatile uint8_t idle_seconds = 0;
volatile uint8_t idle_minutes = 0;

// Set while tick_handler does its work: what it calls must not wait on the tick.
volatile uint8_t in_tick_handler = 0;

// Counts loop turns from one tick edge to the next. Bounded, so a tick that never
// comes (interrupts off) cannot hang the door.
void calibrate_delay() {
    constexpr uint32_t bound = 1u << 28;
    uint16_t seen = bios_ticks();
    for (uint32_t i = 0; i < bound && bios_ticks() == seen; ++i) {
    }
    seen = bios_ticks();
    uint32_t n = 0;
    while (n < bound && bios_ticks() == seen) ++n;
    loops_per_ms = n / ms_per_tick;
    if (loops_per_ms == 0) loops_per_ms = 1;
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

void local_teletype(uint8_t c) { bios_video(uint16_t(0x0E00 | c)); }

void count_inactivity() {
    if (tick_count <= 18) return;
    tick_count = 0;
    idle_seconds = uint8_t(idle_seconds + 1);
    if (idle_seconds < 59) return;
    idle_seconds = 0;
    status_due = 1;
    idle_minutes = uint8_t(idle_minutes + 1);
    if (idle_minutes == 5) {
        door_state.kbd_timed_out = 1;
        direct_putc(0x07);  // seeing the time-out, beeps only locally
        door_state.DUMP_USER = 1;
    } else if (idle_minutes >= 2) {
        direct_putc(0x07);
    }
}

void tick_work() {
    if (door_state.carrier_lost) return;  // once it is gone, nothing more to watch
    tick_count = uint16_t(tick_count + 1);
    if (!door_state.local && port_open) {
        cd_countdown = uint8_t(cd_countdown - 1);
        if (cd_countdown == 0) {
            cd_countdown = 9;
            if (!(pc::inb(uart_base + uart::msr) & uart::msr_dcd)) {
                cd_misses = uint16_t(cd_misses + 1);
                if (cd_misses > 9) {
                    door_state.carrier_lost = 1;
                    door_state.DUMP_USER = 1;
                    return;
                }
            }
        }
    }
    count_inactivity();
}

}  // namespace

void calibrate_delay_once() {
    if (loops_per_ms == 0) calibrate_delay();
}

uint32_t loops_per_ms_value() { return loops_per_ms; }

void reset_tick_counters() {
    irq_off guard;
    tick_count = 0;
    cd_countdown = 10;
    cd_misses = 0;
    idle_seconds = 0;
    idle_minutes = 0;
}

// Calibration included: the next wait measures the loop again.
void reset_timing() {
    reset_tick_counters();
    tick_suspended = 0;
    in_tick_handler = 0;
    loops_per_ms = 0;
}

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

void direct_putc(uint8_t c) {
    local_teletype(c);
    // No caller line: nothing to write, and no port to read a carrier from.
    if (door_state.local || !port_open) return;
    if (!check_cd()) {
        door_state.DUMP_USER = 1;
        return;
    }
    if (door_state.kbd_timed_out) {
        door_state.DUMP_USER = 1;
        return;
    }
    if (in_tick_handler) {
        // Inside the tick the BIOS count stands still, so no waiting here: an empty
        // holding register takes the byte now, a busy one gets it behind queued output.
        if (pc::inb(uart_base + uart::lsr) & uart::lsr_thre)
            pc::outb(uart_base + uart::thr, c);
        else
            tqueue_put(c);
        return;
    }
    wait_thr_empty();
    pc::outb(uart_base + uart::thr, c);
}

void tick_handler(pc::regs& r) {
    pc::cli();
    if (!tick_suspended) {
        tick_suspended = 1;  // a nested tick passes straight through
        in_tick_handler = 1;
        pc::sti();
        tick_work();
        in_tick_handler = 0;
        tick_suspended = 0;
    }
    pc::sti();
    // The BIOS handler advances the count and acknowledges the PIC.
    if (saved_vector_08) saved_vector_08(r);
}

void reset_inactivity() {
    irq_off guard;
    idle_seconds = 0;
    idle_minutes = 0;
}
