// The two handlers in front of the BIOS video service and DOS. Whoever writes to the
// screen - the door, the console ANSI driver, printf, a program in a shell - goes
// through them, and they keep line feeds, scrolls and cursor moves inside the window.
#include "door/console/console.h"

namespace {

constexpr uint8_t lf = 10;

void pass_on_video(pc::regs& r) {
    if (saved_vector_10) saved_vector_10(r);
}

pc::regs video_below(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::regs r = video_regs(ax, bx, cx, dx);
    pass_on_video(r);
    return r;
}

// Rows 0 to window_bottom move up one line; the new line is blank, grey on black.
void scroll_window() { video_below(0x0601, 0x0700, 0x0000, uint16_t(window_bottom << 8 | 79)); }

bool teletype_moves_only(uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

}  // namespace

void video_hook(pc::regs& r) {
    switch (r.ah()) {
    case 0x0E: {
        if (r.al() != lf && teletype_moves_only(r.al())) break;  // BEL, BS, CR stay on their row
        const uint8_t row = video_below(0x0300).dh();
        if (r.al() == lf) {
            if (row >= window_bottom) {
                scroll_window();
                r.flags &= uint16_t(~pc::flag_cf);
                return;
            }
            break;
        }
        pass_on_video(r);
        // A character in the last column wraps the cursor; out of the bottom of the
        // window it would land on the status rows, so the window scrolls instead.
        const pc::regs after = video_below(0x0300);
        if (after.dh() > row && after.dh() > window_bottom) {
            scroll_window();
            video_below(0x0200, 0, 0, uint16_t(window_bottom << 8 | after.dl()));
        }
        return;
    }
    case 0x06:
    case 0x07:  // scrolling down would push row 23 into the status rows just the same
        if (r.dh() >= window_bottom) r.set_dh(window_bottom);
        break;
    case 0x09:
        set_local_attr(r.bl());
        break;
    case 0x02:
        if (r.dh() > window_bottom) {
            scroll_window();
            r.set_dh(window_bottom);
        }
        break;
    default:
        break;
    }
    pass_on_video(r);
}

// Cursor moves inside the window, cursor reads, writes in place, and the teletype's BEL,
// BS, CR and a line feed above the bottom row reach the BIOS as they came, the attribute
// noted: the machine may do those for the console driver itself.
void declare_video_hook() {
    pc::declare_window_hook({video_hook, saved_vector_10, &window_bottom, [](uint8_t attr) { set_local_attr(attr); }});
}

// dos_hook hands every 02h but a line feed on to DOS as it came.
void declare_dos_hook() { pc::declare_dos_output_hook({dos_hook, saved_vector_21}); }

void dos_hook(pc::regs& r) {
    switch (r.ah()) {
    case 0x02:
        if (r.dl() == lf) {
            if (bios_video(0x0300).dh() >= window_bottom) {
                scroll_window();
                r.flags &= uint16_t(~pc::flag_cf);
                return;
            }
        }
        break;
    case 0x40:
        if (r.bx == 1 || r.bx == 2) {
            // Byte by byte through our own character output, so line feeds scroll the window.
            const auto* bytes = static_cast<const uint8_t*>(r.ptr);
            const uint16_t count = bytes ? r.cx : 0;
            for (uint16_t i = 0; i < count; ++i) {
                pc::regs one;
                one.ax = 0x0200;
                one.dx = bytes[i];
                dos_hook(one);
            }
            r.ax = count;
            r.flags &= uint16_t(~pc::flag_cf);
            return;
        }
        break;
    default:
        break;
    }
    if (saved_vector_21) saved_vector_21(r);
}
