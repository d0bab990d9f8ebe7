// The CPU and its bus, a device whose constructor is its reset: the vector table, the
// interrupt flag, the BIOS data area and the port decode. Power on builds it afresh in a
// slot of fixed address (cpu.cpp); power off unplugs its bus and leaves the rest standing,
// so a call after power off sees the last vectors, IF and BIOS data until the next power on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/hardware.h"
#include "pc/machine.h"

namespace pc::core {

struct cpu_device {
    static constexpr size_t isa_ports = 0x400;  // the PC decodes ten address lines

    // Before the first power on: no handler at any vector, nothing on the bus.
    cpu_device() = default;
    // Power on: every vector a bare IRET, IF clear, the BIOS data area at its defaults, and
    // on the bus the machine's PIC and PIT alone.
    cpu_device(io_device* pic, io_device* pit);
    cpu_device(const cpu_device&) = delete;
    cpu_device& operator=(const cpu_device&) = delete;

    // Who answers at a port of the ISA range (null: nothing), and whether a write there is
    // the program's output (the PIC's and the timer's are not).
    struct port_entry {
        io_device* device = nullptr;
        bool output = false;
    };

    std::array<handler, 256> vectors{};
    bool if_flag = false;
    std::array<uint8_t, bios_data::size> bda{};
    // The bus: the PIC and PIT of the machine, then the devices attached, and the decode of
    // the ISA range made from them whenever one comes or goes.
    io_device* pic = nullptr;
    io_device* pit = nullptr;
    std::vector<io_device*> devices;
    std::array<port_entry, isa_ports> port_owner{};
};

}  // namespace pc::core
