// Named keys: the PC's scan codes (local keyboard, a DOS caller's NUL pairs) and the
// ANSI sequences of a caller's terminal, as tables, and the wait for the next key.
#include <algorithm>
#include <cstring>
#include <string>

#include "door/kit/kit.h"
#include "pc/hardware.h"

namespace tolmec {

namespace {

struct named {
    key_code code;
    const char* name;
    uint8_t scan;          // the PC's extended scan code; 0 for none
    const char* sequence;  // what follows ESC from a terminal (one of them); null for none
};

// Home and End also come as ESC [1~, [7~ / [4~, [8~ and ESC O H / O F: see more_sequences.
constexpr named keys[] = {
    {key_code::up, "Up", 0x48, "[A"},           {key_code::down, "Down", 0x50, "[B"},
    {key_code::right, "Right", 0x4D, "[C"},     {key_code::left, "Left", 0x4B, "[D"},
    {key_code::home, "Home", 0x47, "[H"},       {key_code::end, "End", 0x4F, "[F"},
    {key_code::page_up, "PgUp", 0x49, "[5~"},   {key_code::page_down, "PgDn", 0x51, "[6~"},
    {key_code::insert, "Ins", 0x52, "[2~"},     {key_code::del, "Del", 0x53, "[3~"},
    {key_code::f1, "F1", 0x3B, "OP"},           {key_code::f2, "F2", 0x3C, "OQ"},
    {key_code::f3, "F3", 0x3D, "OR"},           {key_code::f4, "F4", 0x3E, "OS"},
    {key_code::f5, "F5", 0x3F, "[15~"},         {key_code::f6, "F6", 0x40, "[17~"},
    {key_code::f7, "F7", 0x41, "[18~"},         {key_code::f8, "F8", 0x42, "[19~"},
    {key_code::f9, "F9", 0x43, "[20~"},         {key_code::f10, "F10", 0x44, "[21~"},
    {key_code::f11, "F11", 0x85, "[23~"},       {key_code::f12, "F12", 0x86, "[24~"},
    {key_code::enter, "Enter", 0, nullptr},     {key_code::backspace, "Backspace", 0, nullptr},
    {key_code::escape, "Esc", 0, nullptr},      {key_code::tab, "Tab", 0, nullptr},
    {key_code::character, "character", 0, nullptr}, {key_code::none, "none", 0, nullptr},
};

struct alias {
    const char* sequence;
    key_code code;
};
constexpr alias more_sequences[] = {
    {"OH", key_code::home}, {"OF", key_code::end},  {"[1~", key_code::home}, {"[7~", key_code::home},
    {"[4~", key_code::end}, {"[8~", key_code::end}, {"[11~", key_code::f1},  {"[12~", key_code::f2},
    {"[13~", key_code::f3}, {"[14~", key_code::f4}, {"OA", key_code::up},     {"OB", key_code::down},
    {"OC", key_code::right}, {"OD", key_code::left},
};

key_code from_sequence(const std::string& s) {
    for (const named& k : keys)
        if (k.sequence != nullptr && s == k.sequence) return k.code;
    for (const alias& a : more_sequences)
        if (s == a.sequence) return a.code;
    return key_code::none;
}

// A sequence's bytes come together; longer than this, the caller pressed Esc alone.
constexpr uint16_t sequence_wait_ticks = 3;
constexpr size_t longest_sequence = 8;

// A caller's byte read past what turned out not to be a sequence, for the next read.
int pushed_back = -1;
bool last_was_cr = false;

// The caller's next byte within the sequence wait, else -1.
int sequence_byte() {
    const uint16_t start = pc::peekw(bios_data::segment, bios_data::tick_count);
    while (uint16_t(pc::peekw(bios_data::segment, bios_data::tick_count) - start) < sequence_wait_ticks) {
        if (r_count() > 0) return uint8_t(rqueue_get());
        if (door_state.DUMP_USER) break;
    }
    return -1;
}

// After the caller's ESC: the key its sequence names. A sequence we do not know is
// dropped whole (and the wait goes on); a byte that starts none is kept for next time.
key_code caller_escape() {
    const int first = sequence_byte();
    if (first != '[' && first != 'O') {
        pushed_back = first;
        return key_code::escape;
    }
    std::string s(1, char(first));
    while (s.size() < longest_sequence) {
        const int b = sequence_byte();
        if (b < 0) return key_code::none;
        s += char(b);
        // ESC O takes one letter; ESC [ takes digits and ';' up to its final byte.
        if (first == 'O' || (b >= 0x40 && b <= 0x7E)) return from_sequence(s);
    }
    return key_code::none;
}

key ordinary(uint8_t b, bool local) {
    key k;
    k.local = local;
    switch (b) {
    case 13: k.code = key_code::enter; break;
    case 8:
    case 127: k.code = key_code::backspace; break;
    case 9: k.code = key_code::tab; break;
    case 27: k.code = key_code::escape; break;
    default:
        k.code = key_code::character;
        k.ch = b;
        break;
    }
    return k;
}

}  // namespace

const char* key_name(key_code code) {
    for (const named& k : keys)
        if (k.code == code) return k.name;
    return "?";
}

void kit::reset_keys() {
    pushed_back = -1;
    last_was_cr = false;
}

key_code kit::from_scan(uint8_t scan) {
    for (const named& k : keys)
        if (k.scan != 0 && k.scan == scan) return k.code;
    return key_code::none;
}

namespace {

constexpr int64_t ms_per_tick_denominator = int64_t(1000) * pit::bios_divisor;
constexpr int32_t forever = -1;

uint16_t ticks_now() { return pc::peekw(bios_data::segment, bios_data::tick_count); }

// The next key from either side, within `limit` BIOS ticks (forever: no limit).
timed_key next_key(int32_t limit) {
    door_state.cmdline[0] = 0;
    const uint16_t start = ticks_now();
    while (door_state.DUMP_USER == 0) {
        int16_t k;
        if (pushed_back >= 0) {
            k = int16_t(pushed_back);
            pushed_back = -1;
            door_state.key_source = key_source_remote;
            door_state.scan_code = 0;
        } else {
            k = inkey();
        }
        const bool local = door_state.key_source == key_source_local;
        if (local && ext_key) {
            // The toolkit's sysop keys and then the door's hook come first.
            if (sysop_key(uint16_t(door_state.scan_code))) continue;
            const key_code code = kit::from_scan(uint8_t(door_state.scan_code >> 8));
            if (code != key_code::none) return {key_wait::pressed, key{code, 0, true}};
            continue;
        }
        if (k == 0) {
            if (limit != forever && uint16_t(ticks_now() - start) >= limit) return {key_wait::timed_out, {}};
            kit::poll();
            continue;
        }
        if (!local && k == 13 && door_state.scan_code != 0) {
            // A DOS terminal's NUL and scan code.
            const key_code code = kit::from_scan(uint8_t(door_state.scan_code >> 8));
            if (code != key_code::none) return {key_wait::pressed, key{code, 0, false}};
            continue;
        }
        // CR LF from a terminal is one Enter; a lone LF is one too.
        const bool lf_after_cr = k == 10 && last_was_cr;
        last_was_cr = k == 13;
        if (lf_after_cr) continue;
        if (k == 10) k = 13;
        if (!local && k == 27) {
            const key_code code = caller_escape();
            if (code != key_code::none) return {key_wait::pressed, key{code, 0, false}};
            continue;
        }
        return {key_wait::pressed, ordinary(uint8_t(k), local)};
    }
    return {};
}

}  // namespace

key session::read_key() { return next_key(forever).pressed; }

timed_key session::read_key(int timeout_ms) {
    // Whole ticks, rounded up, so a key is never given up on early; at most what the
    // tick count's low word spans.
    const int64_t ms = std::clamp<int64_t>(timeout_ms, 0, 3'600'000);
    const int64_t ticks = (ms * pit::hz + ms_per_tick_denominator - 1) / ms_per_tick_denominator;
    return next_key(int32_t(std::min<int64_t>(ticks, 0xFFFF)));
}

}  // namespace tolmec
