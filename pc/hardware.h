// Where a PC's standard parts sit: the serial ports' addresses and IRQs, the PIC's and the
// PIT's ports, the PIT's clock, and what the BIOS keeps where in its data area. Each number lives here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace com {
struct port {
    uint16_t base;
    uint8_t irq;
};
// COM1-COM4 as the BIOS finds them; COM1/COM3 and COM2/COM4 share an IRQ line.
constexpr std::array<port, 4> ports{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
constexpr const port& of(int n) { return ports[std::size_t(n - 1)]; }  // n = 1-4
}  // namespace com

namespace pic {  // the primary 8259
constexpr uint16_t command = 0x20, mask = 0x21;
constexpr uint8_t eoi = 0x20;
constexpr uint8_t vector_base = 0x08;  // IRQ n raises INT 08h + n, as the BIOS programs it
}  // namespace pic

namespace crtc {
constexpr uint16_t colour_index = 0x3D4;  // a colour adapter's CRTC index register
}  // namespace crtc

namespace pit {
constexpr uint16_t channel0 = 0x40, command = 0x43;
constexpr uint8_t latch_channel0 = 0x00;  // command: freeze channel 0's count for reading
constexpr int64_t hz = 1193182;
constexpr int64_t bios_divisor = 65536;  // the BIOS's channel 0: one tick per full count, ~18.2 Hz
}  // namespace pit

// The BIOS data area at 0040:0000, and the offsets in it that the machine or the door reads.
namespace bios_data {
constexpr uint16_t segment = 0x40;
constexpr uint32_t linear = uint32_t(segment) * 16;
constexpr uint16_t size = 256;

constexpr uint16_t com_bases = 0x00;  // four words, COM1 first
constexpr uint16_t equipment = 0x10;
// The equipment word this PC reports: every serial port above (bits 9-11) and an 80x25
// colour display at start (bits 4-5 = 10).
constexpr uint16_t equipment_fitted = uint16_t(com::ports.size() << 9 | 0x0020);
constexpr uint16_t memory_kb = 0x13;
constexpr uint16_t shift_flags = 0x17;
constexpr uint16_t kbd_head = 0x1A, kbd_tail = 0x1C;  // words: offsets into the buffer below
constexpr uint16_t kbd_buffer = 0x1E, kbd_buffer_end = 0x3E;  // 16 keys of a word each
constexpr uint16_t video_mode = 0x49, video_columns = 0x4A, video_page_bytes = 0x4C, crtc_port = 0x63;
constexpr uint16_t tick_count = 0x6C;  // a dword; the low word is what most programs read
constexpr uint16_t midnight = 0x70;    // set when the tick count passes a day
constexpr uint16_t kbd_start = 0x80, kbd_end = 0x82;  // words: where the buffer lies
constexpr uint16_t video_last_row = 0x84;

constexpr uint32_t ticks_per_day = 1573040;  // where the tick count wraps to 0
}  // namespace bios_data
