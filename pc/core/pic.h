// The primary 8259 interrupt controller, one device: its registers, its IRQ inputs, and
// what it tells the CPU. Built as the BIOS leaves it; a new one is a reset.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

class pic_8259 final : public io_device {
public:
    // Whoever takes the PIC's interrupts hears whether a request could be handed over now.
    struct bus {
        void* ctx = nullptr;
        void (*request)(void* ctx, bool deliverable) = nullptr;
    };
    explicit pic_8259(bus b);

    bool owns(uint16_t port) const override;
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // Inline: the CPU asks at every interrupt it takes, and the timer at every tick.
    // IRQ input `irq` (0-7); a rising edge requests.
    void line(int irq, bool level) {
        const uint8_t bit = uint8_t(1u << irq);
        const bool rising = level && !(lines_ & bit);
        lines_ = level ? uint8_t(lines_ | bit) : uint8_t(lines_ & ~bit);
        if (rising) {
            irr_ |= bit;
            tell_bus();
        }
    }
    // The IRQ it would hand over now (unmasked, above everything in service), or -1.
    int pending() const {
        const uint8_t req = irr_ & uint8_t(~imr_);
        if (!req) return -1;
        const uint8_t want = req & uint8_t(-req);
        // Fully nested: only a request above everything in service gets through.
        if (isr_ && (isr_ & uint8_t(-isr_)) <= want) return -1;
        return __builtin_ctz(want);
    }
    void acknowledge(int irq) {  // request -> in service
        const uint8_t bit = uint8_t(1u << irq);
        irr_ &= uint8_t(~bit);
        isr_ |= bit;
        tell_bus();
    }
    bool busy(int irq) const { return (irr_ | isr_) & (1u << irq); }  // requested or in service

private:
    void write(uint16_t port, uint8_t value);
    void tell_bus() const { bus_.request(bus_.ctx, pending() >= 0); }

    bus bus_;
    uint8_t irr_ = 0, isr_ = 0, imr_, lines_ = 0;
    bool read_isr_ = false;
    int icw_expected_ = 0;
};

}  // namespace pc
