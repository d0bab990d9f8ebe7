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

    void line(int irq, bool level);  // IRQ input `irq` (0-7); a rising edge requests
    int pending() const;             // the IRQ it would hand over now, or -1
    void acknowledge(int irq);       // request -> in service
    bool busy(int irq) const;        // requested or in service

private:
    void write(uint16_t port, uint8_t value);
    void tell_bus() const { bus_.request(bus_.ctx, pending() >= 0); }

    bus bus_;
    uint8_t irr_ = 0, isr_ = 0, imr_, lines_ = 0;
    bool read_isr_ = false;
    int icw_expected_ = 0;
};

}  // namespace pc
