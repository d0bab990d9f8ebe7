// The timer tick: the carrier watch, the caller's inactivity with its beeps and time-out, and
// the character writer that beeps straight through the transmitter. Here rather than with the
// busy-wait: it reads the carrier and counts an inactivity that every received byte resets.
#include "door/serial/tick.h"

#include "door/serial/link.h"
#include "door/serial/port.h"
#include "door/serial/serial_internal.h"
#include "pc/uart_regs.h"

volatile flag tick_suspended = 0;

namespace {

// The carrier samples: ticks until the next one, and the samples that found no carrier over
// the whole session.
struct carrier_watch {
    volatile uint8_t cd_countdown = 10;
    volatile uint16_t cd_misses = 0;
};
carrier_watch watch;

// Set while tick_handler does its work: what it calls must not wait on the tick.
volatile uint8_t in_tick_handler = 0;

void local_teletype(uint8_t c) { bios_video(uint16_t(0x0E00 | c)); }

void count_inactivity() {
    if (sio.tick_count <= 18) return;
    sio.tick_count = 0;
    sio.idle_seconds = uint8_t(sio.idle_seconds + 1);
    if (sio.idle_seconds < 59) return;
    sio.idle_seconds = 0;
    status_due = 1;
    sio.idle_minutes = uint8_t(sio.idle_minutes + 1);
    if (sio.idle_minutes == sio.idle_limit_minutes) {
        door_state.kbd_timed_out = 1;
        direct_putc(0x07);  // seeing the time-out, beeps only locally
        door_state.DUMP_USER = 1;
    } else if (sio.idle_minutes >= 2) {
        direct_putc(0x07);
    }
}

void tick_work() {
    if (door_state.carrier_lost) return;  // once it is gone, nothing more to watch
    sio.tick_count = uint16_t(sio.tick_count + 1);
    note_host_hangup();
    if (door_state.carrier_lost) return;
    if (!door_state.local && port_open) {
        watch.cd_countdown = uint8_t(watch.cd_countdown - 1);
        if (watch.cd_countdown == 0) {
            watch.cd_countdown = 9;
            if (!(pc::inb(uart_base + uart::msr) & uart::msr_dcd)) {
                watch.cd_misses = uint16_t(watch.cd_misses + 1);
                if (watch.cd_misses > 9) {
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

void restart_carrier_watch() { watch = carrier_watch{}; }

void reset_tick() {
    restart_carrier_watch();
    tick_suspended = 0;
    in_tick_handler = 0;
}

void note_host_hangup() {
    if (door_state.local || door_state.carrier_lost || !host_says_gone()) return;
    door_state.carrier_lost = 1;
    door_state.DUMP_USER = 1;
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
    // Inside the tick the BIOS count stands still, so no waiting there. A register still
    // busy after the wait gets the byte behind queued output rather than over its own.
    if (!in_tick_handler) wait_thr_empty();
    if (!put_thr_if_empty(c)) tqueue_put(c);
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

