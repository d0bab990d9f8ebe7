// The port the door drives: where it is, which interrupt it raises, what the chip has, and the
// register helpers every other serial room stands on. Nothing here calls above it.
#include "door/serial/port.h"

#include "door/irq_off.h"
#include "pc/hardware.h"
#include "pc/uart_regs.h"

uint16_t uart_base = 0;
uint8_t uart_vector = 0;
uint8_t pic_mask = 0;
flag port_override = 0;
volatile uint8_t port_open = 0;
flag fifo_present = 0;

namespace {

// What the door writes to FCR: FIFOs on, the receive interrupt at 14 bytes.
constexpr uint8_t fifo_setup = uart::fcr_trigger_14 | uart::fcr_enable;

// The vector and the 8259's mask bit follow from the IRQ, for a COM port and the PORT option alike.
void address_port(uint16_t base, uint8_t irq) {
    uart_base = base;
    uart_vector = uint8_t(pic::vector_base + irq);
    pic_mask = uint8_t(1u << irq);
}

}  // namespace

void reset_port() {
    uart_base = 0;
    uart_vector = 0;
    pic_mask = 0;
    port_override = 0;
    port_open = 0;
    fifo_present = 0;
}

void use_port(port_choice p) {
    address_port(p.base, p.irq);
    port_override = 1;
}

// DTR, RTS and OUT2 on; whatever else the BBS set stays as it was.
void raise_dtr() {
    pc::outb(uart_base + uart::mcr,
             pc::inb(uart_base + uart::mcr) | uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
}

// DTR, RTS and OUT2 off; OUT1 and the upper bits stay.
void lower_dtr() {
    pc::outb(uart_base + uart::mcr,
             pc::inb(uart_base + uart::mcr) & uint8_t(~(uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2)));
}

uint16_t check_cd() {
    const uint8_t msr = pc::inb(uart_base + uart::msr);
    return (msr & uart::msr_dcd) ? msr : 0;
}

int modem_ready() {
    pc::outb(uart_base + uart::mcr, uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
    const uint8_t msr = pc::inb(uart_base + uart::msr);
    return (msr & uart::msr_dcd) && (msr & uart::msr_cts);
}

void select_port(int16_t port_number) {
    if (!port_override) {
        if (port_number < 1 || port_number > int16_t(com::ports.size())) {
            port_open = 0;
            return;
        }
        const com::port& p = com::of(port_number);
        address_port(p.base, p.irq);
    }
    raise_dtr();
    if (check_cd()) {
        port_open = 1;
    } else {
        door_state.DUMP_USER = 1;
        door_state.carrier_lost = 1;
        port_open = 0;
        lower_dtr();
    }
}

// On an 8250 or 16450 the write lands on the read-only IIR and bit 7 reads 0.
void detect_fifo() {
    pc::outb(uart_base + uart::fcr, fifo_setup);
    fifo_present = (pc::inb(uart_base + uart::iir) & uart::iir_fifo_bit7) ? 1 : 0;
}

void restore_fifo() {
    if (fifo_present) pc::outb(uart_base + uart::fcr, fifo_setup);
}

bool thr_empty() { return pc::inb(uart_base + uart::lsr) & uart::lsr_thre; }

// Under one guard: a handler between the look and the write could fill the register again.
bool put_thr_if_empty(uint8_t c) {
    irq_off guard;
    if (!thr_empty()) return false;
    pc::outb(uart_base + uart::thr, c);
    return true;
}

void send_eoi() { pc::outb(pic::command, pic::eoi); }
