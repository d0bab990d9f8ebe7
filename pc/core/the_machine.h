// The one machine of the process and the devices of the core it owns (the PIC, the PIT and
// the BIOS key buffer): power on builds it, each device reset by being built, and power off
// takes it down. The CPU (core/cpu_device.h) is built beside it in a slot of its own, its
// bus unplugged at power off and its vectors and BIOS data left standing. The devices above
// core are built beside it in their own slots: DOS
// (dos/dos_kernel.h) and the COM board (serial/com_board.h) taken down with it, the colour
// adapter (dos/video_adapter.h) and the ANSI driver left standing for the last screen. The
// pc:: calls reach it through a slot at a fixed address, which costs them what a global
// would.
#pragma once

#include <new>

#include "pc/core/key_buffer.h"
#include "pc/core/pic.h"
#include "pc/core/pit.h"

namespace pc::core {

struct machine {
    explicit machine(const board& b);
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    pic_8259 pic;
    pit_8253 pit;
    key_buffer keyboard;
};

alignas(machine) inline unsigned char machine_slot[sizeof(machine)];
inline bool machine_built = false;
inline machine& the_machine() { return *std::launder(reinterpret_cast<machine*>(machine_slot)); }

void build_machine(const board& b);  // a machine already built is taken down first
void take_down_machine();

}  // namespace pc::core
