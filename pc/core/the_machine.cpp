// Building the one machine and taking it down.
#include "pc/core/the_machine.h"

#include "pc/core/core_internal.h"

namespace pc::core {

namespace {

const pic_8259::bus pic_bus = {nullptr, [](void*, bool deliverable) { note_pic_request(deliverable); }};
const pit_8253::bus pit_bus = {
    .ctx = nullptr,
    .now = [](void*) { return now_ns(); },
    .irq0_busy = [](void*) { return the_machine().pic.busy(0); },
    .pulse_irq0 =
        [](void*) {
            // Raised and dropped at once, so each tick gives the PIC a new rising edge; a line
            // left high could not give a second.
            the_machine().pic.line(0, true);
            the_machine().pic.line(0, false);
        },
};

}  // namespace

machine::machine(const board&) : pic(pic_bus), pit(pit_bus) {}

machine::~machine() {
    note_pic_request(false);
    note_break_request(false);
}

void build_machine(const board& b) {
    take_down_machine();
    new (machine_slot) machine(b);
    // Set only once the constructor has returned, so calls that test the flag, such as
    // set_irq_line, pass over a half-built machine.
    machine_built = true;
}

void take_down_machine() {
    if (!machine_built) return;
    unplug_machine();
    // Cleared before the destructor runs, so those calls already find no machine; the_machine()
    // itself never tests the flag and still reaches the slot.
    machine_built = false;
    the_machine().~machine();
}

}  // namespace pc::core

namespace pc {

// The machine's IRQ lines are the PIC's inputs.
void set_irq_line(int irq, bool level) {
    if (irq < 0 || irq > 7 || !core::machine_built) return;
    core::the_machine().pic.line(irq, level);
}

}  // namespace pc
