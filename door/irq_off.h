// The toolkit's one interrupt guard, for the console and the serial driver alike.
#pragma once

#include "pc/pc.h"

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
