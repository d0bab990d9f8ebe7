// The primary 8259 interrupt controller at ports 20h/21h, in the mode the PC BIOS leaves
// it: edge-triggered, fully nested (IRQ 0 highest), vectors 08h-0Fh.
#include "pc/core/pic.h"

#include "pc/hardware.h"

namespace pc {

namespace {

// What a PC/AT BIOS leaves masked: COM1, COM2, LPT2 and LPT1 (IRQ 3, 4, 5, 7).
constexpr uint8_t bios_imr = 0xB8;

constexpr uint8_t icw1_init = 0x10, icw1_icw4 = 0x01, icw1_single = 0x02;
constexpr uint8_t ocw3_select = 0x08, ocw3_read_register = 0x02, ocw3_read_isr = 0x01;
constexpr uint8_t ocw2_nonspecific_eoi = 0x20, ocw2_specific_eoi = 0x60, ocw2_command_mask = 0xE0;

}  // namespace

pic_8259::pic_8259(bus b) : bus_(b), imr_(bios_imr) { tell_bus(); }

bool pic_8259::owns(uint16_t port) const { return port == pic::command || port == pic::mask; }

uint8_t pic_8259::in(uint16_t port) {
    if (port == pic::mask) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void pic_8259::out(uint16_t port, uint8_t value) {
    write(port, value);
    tell_bus();  // a mask or an EOI may let a waiting request through
}

void pic_8259::write(uint16_t port, uint8_t value) {
    if (port == pic::command) {
        if (value & icw1_init) {
            // Re-initialisation: everything clears, then ICW2 (and ICW3/ICW4) follow on 21h.
            irr_ = isr_ = imr_ = 0;
            read_isr_ = false;
            icw_expected_ = 1 + ((value & icw1_single) ? 0 : 1) + ((value & icw1_icw4) ? 1 : 0);
            return;
        }
        if (value & ocw3_select) {
            if (value & ocw3_read_register) read_isr_ = value & ocw3_read_isr;
            return;
        }
        const uint8_t cmd = value & ocw2_command_mask;
        if (cmd == ocw2_nonspecific_eoi) {
            isr_ &= uint8_t(isr_ - 1);  // the highest-priority (lowest) bit in service
        } else if (cmd == ocw2_specific_eoi) {
            isr_ &= uint8_t(~(1u << (value & 7)));
        }
        return;
    }
    if (icw_expected_ > 0) {
        // The vector base and cascade set-up are fixed on this machine; only count them.
        --icw_expected_;
        return;
    }
    imr_ = value;
}

}  // namespace pc
