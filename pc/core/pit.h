// PIT channel 0 as the BIOS programs it (divisor 65536, about 18.2 Hz), one device: its
// count, read through a latch, and the IRQ 0 ticks it raises. Built at machine time 0; a
// new one is a reset.
#pragma once

#include <cstdint>

#include "pc/hardware.h"
#include "pc/machine.h"

namespace pc {

class pit_8253 final : public io_device {
public:
    // What the timer stands on: the machine clock, and IRQ 0 at the PIC.
    struct bus {
        void* ctx = nullptr;
        int64_t (*now)(void* ctx) = nullptr;
        bool (*irq0_busy)(void* ctx) = nullptr;  // the last tick requested or in service
        void (*pulse_irq0)(void* ctx) = nullptr;
    };
    explicit pit_8253(bus b);

    bool owns(uint16_t port) const override { return port >= pit::channel0 && port <= pit::command; }
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    // When tick number `tick` after power-on falls due (machine ns).
    static int64_t tick_due_ns(int64_t tick);
    int64_t next_tick_ns() const { return next_due_; }
    // When the first tick at or after the next one whose number is a multiple of `batch` falls due.
    int64_t batched_tick_ns(int64_t batch) const;
    // Raises IRQ 0 for a due tick if the last one was taken; true when it raised one.
    bool raise_due(int64_t now) {
        if (now < next_due_ || bus_.irq0_busy(bus_.ctx)) return false;
        bus_.pulse_irq0(bus_.ctx);
        count_tick_raised();
        return true;
    }
    // Ticks that fell due by `now` and were never raised, all but the latest (which is still
    // raised as usual): counted as raised now, and their number returned.
    int64_t pass_overdue(int64_t now);

private:
    uint16_t count_now() const;
    void set_next_due(int64_t floor, int64_t rest);
    void set_ticks_raised(int64_t n);
    void count_tick_raised();

    bus bus_;
    uint16_t latch_ = 0;
    bool latched_ = false, high_next_ = false;
    int64_t ticks_raised_ = 0;  // IRQ 0 edges raised since power-on
    // When the next of them is due: kept, so a full delivery point compares instead of dividing.
    int64_t next_due_ = 0;
    // The same instant as a quotient and remainder of PIT clocks into nanoseconds, so that one
    // tick on is an addition: a waiting door takes its ticks dozens at a time.
    int64_t next_due_floor_ = 0, next_due_rest_ = 0;
};

}  // namespace pc
