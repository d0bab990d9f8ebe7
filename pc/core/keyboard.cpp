// The BIOS keyboard: the 16-key buffer, INT 16h, Ctrl-Break and the default INT 23h,
// and the translation of the sysop's terminal keys into PC keys.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <ncursesw/curses.h>

#include <array>

#include "pc/core/core_internal.h"
#include "pc/core/cp437.h"
#include "pc/core/the_machine.h"
#include "pc/hardware.h"

namespace pc {

namespace {

key_buffer& kbd() { return core::the_machine().keyboard; }

// Scan codes of the US keyboard's character keys: unshifted and shifted rows alike.
constexpr uint8_t scan_of_printable(uint8_t ch) {
    constexpr const char* rows[] = {
        "1234567890-=", "!@#$%^&*()_+", "qwertyuiop[]", "QWERTYUIOP{}", "asdfghjkl;'`", "ASDFGHJKL:\"~",
        "zxcvbnm,./", "ZXCVBNM<>?",
    };
    constexpr uint8_t first_scan[] = {0x02, 0x02, 0x10, 0x10, 0x1E, 0x1E, 0x2C, 0x2C};
    for (int r = 0; r < 8; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (uint8_t(rows[r][i]) == ch) return uint8_t(first_scan[r] + i);
    if (ch == '\\' || ch == '|') return 0x2B;
    if (ch == ' ') return 0x39;
    return 0;
}

// Alt with a character key: ascii 0 and the key's scan code; the digit row has its own codes.
uint16_t alt_key(uint8_t ch) {
    if (ch >= '1' && ch <= '9') return uint16_t((0x78 + (ch - '1')) << 8);
    if (ch == '0') return 0x8100;
    if (ch == '-') return 0x8200;
    if (ch == '=') return 0x8300;
    const uint8_t scan = core::scan_for_char(ch);
    return uint16_t(scan << 8);
}

// Terminal function keys. The xterm family numbers shifted F-keys from F13, Ctrl from F25
// and Alt from F49.
uint16_t function_key(int code, bool alt) {
    struct span_map {
        int first_f, count;
        uint8_t scan, alt_scan;
    };
    static constexpr span_map fkeys[] = {
        {1, 10, 0x3B, 0x68},  {11, 2, 0x85, 0x8B},  // F1-F10, F11-F12
        {13, 10, 0x54, 0x68}, {23, 2, 0x87, 0x8B},  // Shift
        {25, 10, 0x5E, 0x68}, {35, 2, 0x89, 0x8B},  // Ctrl
        {49, 10, 0x68, 0x68}, {59, 2, 0x8B, 0x8B},  // Alt
    };
    for (const auto& m : fkeys)
        if (code >= KEY_F(m.first_f) && code < KEY_F(m.first_f + m.count))
            return uint16_t((alt ? m.alt_scan : m.scan) + (code - KEY_F(m.first_f))) << 8;

    struct key_map {
        int code;
        uint16_t key, alt_key;
    };
    static constexpr key_map keys[] = {
        {KEY_UP, 0x4800, 0x9800},     {KEY_DOWN, 0x5000, 0xA000},   {KEY_LEFT, 0x4B00, 0x9B00},
        {KEY_RIGHT, 0x4D00, 0x9D00},  {KEY_SR, 0x4800, 0x9800},     {KEY_SF, 0x5000, 0xA000},
        {KEY_SLEFT, 0x4B00, 0x9B00},  {KEY_SRIGHT, 0x4D00, 0x9D00}, {KEY_HOME, 0x4700, 0x9700},
        {KEY_SHOME, 0x4700, 0x9700},  {KEY_A1, 0x4700, 0x9700},     {KEY_END, 0x4F00, 0x9F00},
        {KEY_SEND, 0x4F00, 0x9F00},   {KEY_C1, 0x4F00, 0x9F00},     {KEY_PPAGE, 0x4900, 0x9900},
        {KEY_A3, 0x4900, 0x9900},     {KEY_NPAGE, 0x5100, 0xA100},  {KEY_C3, 0x5100, 0xA100},
        {KEY_IC, 0x5200, 0xA200},     {KEY_SIC, 0x5200, 0xA200},    {KEY_DC, 0x5300, 0xA300},
        {KEY_SDC, 0x5300, 0xA300},    {KEY_B2, 0x4C00, 0x4C00},     {KEY_BACKSPACE, 0x0E08, 0x0E00},
        {KEY_ENTER, 0x1C0D, 0x1C00},  {KEY_BTAB, 0x0F00, 0x0F00},
    };
    for (const auto& k : keys)
        if (k.code == code) return alt ? k.alt_key : k.key;
    return 0;
}

// An escape sequence the terminal description did not know: CSI (ESC [ ... final) or
// SS3 (ESC O x). Returns how many codes it spans, counting the ESC.
size_t unknown_sequence_length(std::span<const core::term_key> codes) {
    if (codes[1].code == 'O') return std::min<size_t>(3, codes.size());
    size_t i = 2;
    while (i < codes.size() && !codes[i].fn && !(codes[i].code >= 0x40 && codes[i].code <= 0x7E)) ++i;
    return std::min(i + 1, codes.size());
}

// 01h and 11h: the key at the front, ZF clear, or ZF set and an empty poll counted.
void key_there(regs& r) {
    if (kbd().count() == 0) {
        r.flags |= flag_zf;
        note_idle_poll();
    } else {
        r.flags &= uint16_t(~flag_zf);
        r.ax = kbd().front();
        note_activity();
    }
}

// What the handler does first, whatever the call.
void keyboard_entry() {
    core::terminal->choose();  // a program that reads keys has named its lines
    // The BIOS takes interrupts again at once, so the tick runs while it waits.
    sti();
}

}  // namespace

void core::bios_keyboard(regs& r) {
    keyboard_entry();
    uint16_t key = 0;
    switch (r.ah()) {
        case 0x00:
        case 0x10:
            while (!kbd().pop(key)) core::idle_sleep();
            note_activity();
            r.ax = key;
            break;
        case 0x01:
        case 0x11:
            key_there(r);
            break;
        case 0x02:
        case 0x12:
            r.ax = core::bda()[bios_data::shift_flags];
            break;
        case 0x05:
            r.set_al(push_key(r.cx) ? 0 : 1);
            break;
        default:
            break;
    }
}

namespace {

// What DOS does on Ctrl-Break when the program installed nothing: end it.
void dos_default_break(regs&) { pc::exit(1); }

}  // namespace

namespace core {

void key_status(regs& r) {
    keyboard_entry();
    key_there(r);
}

uint8_t scan_for_char(uint8_t ch) {
    switch (ch) {
        case 0x1B: return 0x01;
        case 0x08: case 0x7F: return 0x0E;
        case 0x09: return 0x0F;
        case 0x0A: case 0x0D: return 0x1C;
        case 0x00: return 0x03;  // Ctrl-@ is Ctrl-2
        case 0x1C: return 0x2B;
        case 0x1D: return 0x1B;
        case 0x1E: return 0x07;
        case 0x1F: return 0x0C;
        default: break;
    }
    if (ch >= 1 && ch <= 26) return scan_of_printable(uint8_t('a' + ch - 1));  // Ctrl-letter
    if (ch >= 0x20 && ch < 0x7F) return scan_of_printable(ch);
    return 0;
}

uint16_t key_for_char(uint8_t ch) {
    if (ch == 0x7F) return 0x0E08;  // the terminal's Backspace is the PC's
    return uint16_t(scan_for_char(ch) << 8 | ch);
}

pc_key_event decode_terminal_key(std::span<const term_key> codes) {
    using kind = pc_key_event::kind;
    if (codes.empty()) return {kind::none, 0, 0};
    const term_key first = codes[0];
    if (first.fn) {
        if (first.code == KEY_BREAK) return {kind::brk, 0, 1};
        const uint16_t k = function_key(first.code, false);
        return {k ? kind::key : kind::none, k, 1};
    }
    const int ch = first.code;
    if (ch == 0x1B) {
        if (codes.size() == 1) return {kind::key, 0x011B, 1};
        const term_key next = codes[1];
        if (next.fn) {
            const uint16_t k = function_key(next.code, true);
            return {k ? kind::key : kind::none, k, 2};
        }
        if ((next.code == '[' || next.code == 'O') && codes.size() > 2)
            return {kind::none, 0, unknown_sequence_length(codes)};
        if (next.code > 0x20 && next.code < 0x7F) {
            const uint16_t k = alt_key(uint8_t(next.code));
            if (k) return {kind::key, k, 2};
        }
        if (next.code == 0x7F || next.code == 0x08) return {kind::key, 0x0E00, 2};  // Alt-Backspace
        if (next.code == 0x0D) return {kind::key, 0x1C00, 2};                       // Alt-Enter
        return {kind::key, 0x011B, 1};
    }
    if (ch == 0x03) return {kind::brk, 0, 1};  // Ctrl-C: the sysop's Ctrl-Break
    if (ch >= 0 && ch < 0x80) return {kind::key, key_for_char(uint8_t(ch)), 1};
    const int b = core::cp437_from_unicode(char32_t(ch));  // as the CP437 byte that shows it
    if (b < 0) return {kind::none, 0, 1};
    return {kind::key, uint16_t(b), 1};
}

size_t buffered_keys() { return machine_built ? kbd().count() : 0; }

bool take_break() { return machine_built && kbd().take_break(); }

}  // namespace core

key_buffer::key_buffer() { core::note_break_request(false); }

void key_buffer::raise_break() {
    break_pending_ = true;
    core::note_break_request(true);
}

bool key_buffer::take_break() {
    if (!break_pending_) return false;
    break_pending_ = false;
    core::note_break_request(false);
    return true;
}

bool push_key(uint16_t key) {
    if (!core::machine_built || !kbd().push(key)) return false;
    note_activity();
    return true;
}

void raise_break() {
    if (core::machine_built) kbd().raise_break();
}

void install_keyboard() {
    set_vector(0x16, core::bios_keyboard);
    set_vector(0x23, dos_default_break);
}

}  // namespace pc
