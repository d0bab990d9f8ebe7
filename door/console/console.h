// Shared between the console's own files: the status buffers, the shell steps and the
// interrupt guard. Not part of the toolkit's public interface.
#pragma once

#include <cstdint>

#include "door/door.h"

extern char status_line1[81];
extern char status_line2[81];
extern int16_t sysop_flag_key;  // sysop_flag_n or sysop_flag_x

// Holds interrupts off for a scope and gives back whatever state it found.
struct interrupts_held {
    bool were_on = pc::interrupts_enabled();
    interrupts_held() { pc::cli(); }
    ~interrupts_held() {
        if (were_on) pc::sti();
    }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
};

// What the steps around a shell keep between them.
struct shell_state {
    const char* comspec;
    uint8_t attr;
};
shell_state shell_prepare();
void shell_restore(const shell_state& noted);

// One BIOS video call on page 0.
inline pc::regs bios_video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    pc::intr(0x10, r);
    return r;
}
