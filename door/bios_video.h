// The toolkit's one way to call the BIOS video service (INT 10h), page 0.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// The registers of a video call; the console's own hook hands them on below itself.
inline pc::regs video_regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

// One BIOS video call on page 0; the registers come back as the BIOS left them.
inline pc::regs bios_video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r = video_regs(ax, bx, cx, dx);
    pc::intr(0x10, r);
    return r;
}
