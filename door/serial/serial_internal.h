// What the three serial files share among themselves and nobody else.
#pragma once

#include <cstdint>

#include "door/door.h"

// Saves the interrupt flag, disables interrupts, and puts the flag back as it was,
// so a helper called from inside a handler does not enable interrupts behind its back.
struct irq_off {
    bool was;
    irq_off() : was(pc::interrupts_enabled()) { pc::cli(); }
    ~irq_off() {
        if (was) pc::sti();
    }
    irq_off(const irq_off&) = delete;
    irq_off& operator=(const irq_off&) = delete;
};

inline uint16_t bios_ticks() { return pc::peekw(0x40, 0x6C); }

// timing.cpp, for uart_driver.cpp: calls go from the driver to the busy-wait, never back.
void calibrate_delay_once();  // the busy-wait counts, measured before any handler needs them
uint32_t loops_per_ms_value();
