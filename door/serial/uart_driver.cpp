// The interrupt-driven UART driver put together: sio_open wires the port, the link, the tick
// and the console's hooks to their vectors, and sio_close takes them all down again.
#include "door/irq_off.h"
#include "door/serial/link.h"
#include "door/serial/port.h"
#include "door/serial/tick.h"
#include "door/serial/vectors.h"
#include "pc/hardware.h"
#include "pc/uart_regs.h"

namespace {

// What hook-up found in the port and the 8259, for the close to put back.
uint8_t saved_lcr = 0, saved_mcr = 0, saved_pic = 0;

// A new session: rings, flow control, carrier samples and inactivity from zero.
void reset_driver_state() {
    irq_off guard;
    sio = serial_link{};
    fifo_present = 0;
    restart_carrier_watch();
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

// No port chosen, nothing hooked, nothing queued.
void reset_uart_driver() {
    reset_driver_state();
    reset_port();
    forget_vectors();
    saved_lcr = saved_mcr = saved_pic = 0;
    reset_tick();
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
