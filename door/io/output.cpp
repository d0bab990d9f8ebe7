// Output to the caller and the sysop's screen: the text path through BIOS video, the
// control path through DOS character output (for the console ANSI driver), and the
// colour and cursor sequences a caller with graphics gets.
#include <array>
#include <cstdarg>
#include <cstring>

#include "door/bios_video.h"
#include "door/decimal.h"
#include "door/internal.h"

const char* const color_table[18] = {
    "\x1b[0m",       "\x1b[34;40;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m",
    "\x1b[0;35;40m", "\x1b[0;33;40m",  "\x1b[0;37;40m", "\x1b[1;30;40m", "\x1b[1;34;40m",
    "\x1b[1;32;40m", "\x1b[1;36;40m",  "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m",
    "\x1b[1;37;40m", "\x1b[0;30;47m",  "\x1b[0;31;47m",
};

// Light grey on black until the door opens and sets it again.
uint8_t local_attr = 7;

namespace {

constexpr uint8_t last_col = 79;

void dos_putc(uint8_t b) {
    pc::regs r;
    r.ax = 0x0200;
    r.dx = b;
    pc::intr(0x21, r);
}

}  // namespace

void reset_output() { local_attr = 7; }

uint8_t set_local_attr(uint8_t attr) {
    local_attr = attr;
    return local_attr;
}

uint8_t get_local_attr() { return local_attr; }

void local_putc(uint8_t b) {
    if (b >= 32 && b <= 127) {
        bios_video(uint16_t(0x0900 | b), local_attr, 1);  // page 0

        // 09h leaves the cursor where it was: move it on by hand.
        const pc::regs where = bios_video(0x0300);
        const uint8_t next = uint8_t(where.dl() + 1);
        if (next <= last_col) {
            bios_video(0x0200, 0, 0, uint16_t(where.dh() << 8 | next));
        } else {
            // Through DOS, so the hook scrolls inside the window at its bottom row.
            dos_putc(13);
            dos_putc(10);
        }
        return;
    }
    bios_video(uint16_t(0x0E00 | b));
}

void local_puts(const char* text) {
    if (!*text) {
        local_putc(0);  // the status line's layout counts on this blank cell
        return;
    }
    for (const char* p = text; *p; ++p) local_putc(uint8_t(*p));
}

void local_puts_dos(const char* text) {
    if (!*text) {
        dos_putc(0);
        return;
    }
    for (const char* p = text; *p; ++p) dos_putc(uint8_t(*p));
}

void transmit_data(const char* text) {
    if (door_state.carrier_lost) return;
    sio_putstr(text);
}

void s_putsn(const char* text) {
    if (!door_state.display) return;
    for (const char* p = text; *p; ++p) local_putc(uint8_t(*p));
}

void s_puts(const char* text) {
    if (door_state.display) s_putsn(text);
    transmit_data(text);
}

void s_putstd(const char* text) {
    if (door_state.display) local_puts_dos(text);
    transmit_data(text);
}

void s_putc(uint8_t ch) {
    if (door_state.display) local_putc(ch);
    if (door_state.carrier_lost) return;  // as transmit_data: nobody is listening
    sio_putbyte(ch);
}

int s_putv(const char* text, ...) {
    va_list ap;
    va_start(ap, text);
    for (const char* t = text; t; t = va_arg(ap, const char*)) s_puts(t);
    va_end(ap);
    return 0;
}

void newline() {
    s_puts("\r\n");
    ++door_state.linenum;
}

// A row of rub-outs, "\b \b" each: the tail of it is any shorter run.
constexpr int rub_out_run = 80;
constexpr auto rub_outs = [] {
    std::array<char, rub_out_run * 3 + 1> a{};
    for (int i = 0; i < rub_out_run; ++i) {
        a[size_t(i) * 3] = '\b';
        a[size_t(i) * 3 + 1] = ' ';
        a[size_t(i) * 3 + 2] = '\b';
    }
    return a;
}();

void back_space(int n) {
    for (int k; n > 0; n -= k) {
        k = n < rub_out_run ? n : rub_out_run;
        if (door_state.display) s_putsn(rub_outs.data() + (rub_out_run - k) * 3);
        // The caller's side one rub-out a call, as ever: a write given up on (output
        // aborted, then a full queue) drops the rest of the call it is in, and no more.
        for (int i = 0; i < k; ++i) transmit_data("\b \b");
    }
}

void color(int c) {
    if (!door_state.graphics || c < 0 || c > 17) c = 7;
    local_attr = uint8_t(c);
    if (door_state.graphics) s_putstd(color_table[c]);
}

char* put_decimal(char* out, int32_t value) {
    char digits[10];
    int n = 0;
    // Unsigned, so the most negative value has a magnitude too.
    uint32_t v = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return out;
}

void pos_cursor(int row, int col) {
    if (!door_state.graphics || row < 1 || row > 25 || col < 1 || col > 80) return;
    char seq[12];
    char* p = seq;
    *p++ = 27;
    *p++ = '[';
    p = put_decimal(p, row);
    *p++ = ';';
    p = put_decimal(p, col);
    *p++ = 'H';
    *p = 0;
    s_putstd(seq);
}

void clear_eol() {
    if (door_state.graphics) s_putstd("\x1b[K");
}

void clear_row(int row) {
    if (!door_state.graphics) return;
    pos_cursor(row, 1);
    clear_eol();
}

void clr_screen() {
    if (door_state.DUMP_USER) return;
    if (door_state.graphics) {
        s_putstd("\x1b[2J");
        return;
    }
    // A plain terminal gets a form feed; the sysop's screen is cleared all the same.
    local_puts_dos("\x1b[2J");
    transmit_data("\f");
}
