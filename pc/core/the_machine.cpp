// Building the one machine and taking it down.
#include "pc/core/the_machine.h"

#include "pc/core/core_internal.h"

namespace pc::core {

machine::machine(const board&) : pic({nullptr, [](void*, bool deliverable) { note_pic_request(deliverable); }}) {}

machine::~machine() { note_pic_request(false); }

void build_machine(const board& b) {
    take_down_machine();
    new (machine_slot) machine(b);
    machine_built = true;
}

void take_down_machine() {
    if (!machine_built) return;
    unplug_machine();
    machine_built = false;
    the_machine().~machine();
}

}  // namespace pc::core
