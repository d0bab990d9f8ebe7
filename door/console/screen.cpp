// The sysop's screen: rows 1-23 scroll, rows 24-25 belong to the status area.
// Positions handed in are 1-based; what the BIOS gets and the window are 0-based.
#include "door/console/console.h"

uint8_t window_bottom = 22;

void set_r_c(int row, int col) {
    bios_video(0x0200, 0, 0, uint16_t(((row - 1) & 0xFF) << 8 | ((col - 1) & 0xFF)));
}

int cursor_row() { return bios_video(0x0300).dh() + 1; }

int cursor_col() { return bios_video(0x0300).dl() + 1; }

void open_full_window() {
    {
        irq_off held;
        window_bottom = 24;
    }
    set_r_c(23, 1);
}

void clear_screen() {
    open_full_window();
    set_r_c(1, 1);
    bios_video(0x0600, 0x0700, 0x0000, 0x184F);  // whole page, blank in grey on black
    status_due = 1;
}

void fit_window_to_cursor() {
    pc::regs r = bios_video(0x0300);
    uint8_t row = r.dh();
    if (row >= 23) {
        row = 22;
        bios_video(0x0200, 0, 0, uint16_t(row << 8 | r.dl()));
    }
    irq_off held;
    window_bottom = row;
}

void save_cursor(cursor_record* saved) {
    pc::regs r = bios_video(0x0300);
    saved->row = int16_t(r.dh() + 1);
    saved->col = int16_t(r.dl() + 1);
    saved->attr = get_local_attr();
}

namespace {

// IBM attributes count colours blue-green-red from bit 0; ANSI counts red-green-blue.
int ansi_colour(int ibm) { return (ibm & 1) << 2 | (ibm & 2) | (ibm & 4) >> 2; }

// An attribute the colour table has no entry for (say one the ANSI driver drew in):
// the full SGR for its own foreground, background, brightness and blink.
void attribute_sequence(uint8_t attr, char* out) {
    char* p = out;
    for (const char* s = "\x1b[0;"; *s; ++s) *p++ = *s;
    if (attr & 0x08) {
        *p++ = '1';
        *p++ = ';';
    }
    *p++ = '3';
    *p++ = char('0' + ansi_colour(attr & 7));
    *p++ = ';';
    *p++ = '4';
    *p++ = char('0' + ansi_colour(attr >> 4 & 7));
    if (attr & 0x80) {
        *p++ = ';';
        *p++ = '5';
    }
    *p++ = 'm';
    *p = 0;
}

}  // namespace

void restore_cursor(const cursor_record* saved) {
    set_r_c(saved->row, saved->col);
    const uint8_t attr = uint8_t(saved->attr);
    set_local_attr(attr);
    if (attr < 18) {
        local_puts_dos(color_table[attr]);
    } else {
        char sequence[16];
        attribute_sequence(attr, sequence);
        local_puts_dos(sequence);
    }
}
