// The keys a door reads: ordinary characters and the named keys, the same whether the
// caller's terminal sent an ANSI sequence, a DOS NUL-and-scan-code pair, or the sysop
// pressed them on the local keyboard.
#pragma once

#include <cstdint>

namespace tolmec {

enum class key_code : uint8_t {
    none,       // nothing: the session ended while waiting
    character,  // an ordinary key; its CP437 byte is in key::ch
    enter,
    backspace,  // Backspace, Ctrl-H or DEL (127), which many terminals send for it
    escape,     // Esc alone (not the start of a sequence)
    tab,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

struct key {
    key_code code = key_code::none;
    uint8_t ch = 0;       // for key_code::character: the byte (CP437)
    bool local = false;   // pressed on the sysop's keyboard rather than sent by the caller

    bool operator==(const key&) const = default;
};

// What a read with a time-out found.
enum class key_wait : uint8_t {
    pressed,    // a key came: it is in timed_key::pressed
    timed_out,  // none came within the time
    gone,       // the session ended while waiting (a hang-up, the time, the sysop)
};
struct timed_key {
    key_wait result = key_wait::gone;
    key pressed;  // for key_wait::pressed
};

// The name of a key for messages and logs: "Up", "F10", "a".
const char* key_name(key_code code);

}  // namespace tolmec
