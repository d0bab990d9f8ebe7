// The interrupt-driven UART driver put together: sio_open wires the port, the link, the tick
// and the console's hooks to their vectors, and sio_close takes them all down again.
#include "door/serial/link.h"
#include "door/serial/port.h"
#include "door/serial/serial_internal.h"
#include "door/serial/vectors.h"
#include "pc/uart_regs.h"

namespace {

// The timer tick's carrier samples.
volatile uint8_t cd_countdown = 10;
volatile uint16_t cd_misses = 0;

// Set while tick_handler does its work: what it calls must not wait on the tick.
volatile uint8_t in_tick_handler = 0;

// What hook-up found in the port and the 8259, for the close to put back.
uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic = 0;

// A new session: rings, flow control, carrier samples and inactivity from zero.
void reset_driver_state() {
    irq_off guard;
    sio = serial_link{};
    fifo_present = 0;
    cd_countdown = 10;
    cd_misses = 0;
}

void hook_up_uart() {
    take_uart_vector(sio_isr);
    saved_lcr = pc::inb(uart_base + uart::lcr);
    saved_mcr = pc::inb(uart_base + uart::mcr);
    saved_pic = pc::inb(pic::mask);
    pc::outb(uart_base + uart::ier, 0);
    pc::inb(uart_base + uart::rbr);
    pc::inb(uart_base + uart::msr);
    pc::inb(uart_base + uart::lsr);
    detect_fifo();
    sio.tx = tx_state::idle;
    pc::outb(uart_base + uart::ier, tx_resting_ier[int(sio.tx)]);
    pc::outb(uart_base + uart::mcr, uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
    pc::outb(pic::mask, pc::inb(pic::mask) & uint8_t(~pic_mask));
    send_eoi();
}

}  // namespace

// ---- Session ------------------------------------------------------------------------

// No port chosen, nothing hooked, nothing queued.
void reset_uart_driver() {
    reset_driver_state();
    reset_port();
    forget_vectors();
    saved_lcr = saved_mcr = saved_pic = 0;
    tick_suspended = 0;
    in_tick_handler = 0;
}

void sio_open(int16_t port_number) {
    reset_driver_state();
    port_open = 0;
    if (!door_state.local) {
        select_port(port_number);
        if (port_open) hook_up_uart();
    }
    sio.xoff_sent = 0;
    door_state.output_aborted = 0;

    // No calibration here: the first delay of the run measures the loop, and the tick
    // handler never waits on the tick (direct_putc skips its wait there).

    save_vectors();
    {
        irq_off guard;
        dos_set_vector(0x08, tick_handler);
    }
    dos_set_vector(0x10, video_hook);
    declare_video_hook();
    dos_set_vector(0x23, break_handler);
    // DOS itself last: from here on our own vector calls pass through dos_hook.
    dos_set_vector(0x21, dos_hook);
    declare_dos_hook();
}

void sio_close() {
    if (!door_state.local && port_open) {
        if (!door_state.carrier_lost) drain_output();
        irq_off guard;
        pc::outb(uart_base + uart::ier, 0);
        pc::inb(uart_base + uart::rbr);
        pc::outb(uart_base + uart::lcr, saved_lcr);
        pc::outb(uart_base + uart::mcr,
                 door_state.carrier_lost ? uint8_t(saved_mcr & (uart::mcr_dtr | uart::mcr_out2)) : saved_mcr);
        if (fifo_present) {
            pc::outb(uart_base + uart::fcr, uart::fcr_enable);
            pc::outb(uart_base + uart::fcr, 0);
        }
        pc::outb(pic::mask, uint8_t((pc::inb(pic::mask) & ~pic_mask) | (saved_pic & pic_mask)));
        give_back_uart_vector();
        port_open = 0;
        sio.tx = tx_state::idle;
    }
    give_back_vectors();
    pc::sti();
}

void break_handler(pc::regs& r) {
    door_state.DUMP_USER = 1;
    r.flags &= uint16_t(~pc::flag_cf);  // carry clear: DOS carries on with the program
}

void hook_break() { dos_set_vector(0x23, break_handler); }

// ---- Timer tick ---------------------------------------------------------------------
// Here rather than with the busy-wait: it reads the carrier, beeps through the transmitter,
// and counts an inactivity that every received byte resets.

volatile flag tick_suspended = 0;

namespace {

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

