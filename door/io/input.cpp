// The merged key stream (sysop's keyboard first, then the caller's bytes), the line
// editor, word splitting of typed lines, and the prompts and waits built on them.
#include <cstring>

#include "door/internal.h"

int16_t last_key = 0;
flag ext_key = 0;
flag remote_ext_pending = 0;
void (*wait_hook)() = nullptr;

namespace {

// get_nextpar walks cmdline; where the next word starts while it does.
flag par_started = 0;
char* par_next = nullptr;

// drop_typeahead dropped a CR last: the LF or NUL of that Enter may still come.
flag dropped_cr = 0;

// The longest drop_typeahead waits for output to leave (a caller's XOFF, a modem's CTS).
constexpr uint16_t typeahead_drain_ms = 2000;
// ... and how long the line must then stay quiet before the first prompt goes out.
constexpr uint16_t typeahead_quiet_ms = 5;

// After a word is taken, cmdline's first byte holds this mark; the editor never stores
// control codes, so a line that starts with anything else was put there afresh.
constexpr char par_taken = 1;

bool is_delimiter(char c) { return c == ' ' || c == ';'; }

// A caller's byte as a key: NUL announces an extended key whose scan code follows;
// the pair reads as Enter with the scan code kept. 14 after the NUL is swallowed and
// the scan code is still awaited.
int16_t caller_key(uint8_t b) {
    if (remote_ext_pending) {
        if (b == 14) return 0;
        door_state.scan_code = int16_t(uint16_t(b) << 8);
        remote_ext_pending = 0;
        return 13;
    }
    if (b == 0) {
        remote_ext_pending = 1;
        return 0;
    }
    return b;
}

bool local_extended() { return door_state.key_source == key_source_local && ext_key; }

// What every wait does on each pass besides looking for a key.
void poll_session() {
    note_host_hangup();
    check_time_left();
    if (status_due) status_refresh();
    if (wait_hook) wait_hook();
}

void echo(uint8_t ch) {
    const char one[2] = {char(ch), 0};
    s_puts(one);
}

}  // namespace

void reset_input() {
    last_key = 0;
    ext_key = 0;
    remote_ext_pending = 0;
    par_started = 0;
    par_next = nullptr;
    dropped_cr = 0;
}

int16_t keystat() {
    door_state.scan_code = 0;
    ext_key = 0;
    pc::regs r;
    r.ax = 0x0100;
    pc::intr(0x16, r);
    if (r.flags & pc::flag_zf) {
        last_key = 0;
        return keystat_none;
    }
    pc::regs key;
    key.ax = 0x0000;
    pc::intr(0x16, key);
    reset_inactivity();
    if (key.al() == 0) {
        door_state.scan_code = int16_t(key.ax & 0xFF00);
        ext_key = 1;
        last_key = 13;
        return keystat_extended;
    }
    last_key = key.al();
    return keystat_ordinary;
}

int16_t getkey() {
    if (!keystat()) return 0;
    door_state.key_source = key_source_local;
    return last_key;
}

int16_t sio_getbyte() {
    // The driver reports -1 when it has no queue; anything but a positive count is empty.
    if (r_count() <= 0) return 0;
    const uint8_t b = rqueue_get();
    door_state.key_source = key_source_remote;
    if (dropped_cr) {
        dropped_cr = 0;
        if (b == '\n' || b == 0) return 0;
    }
    return caller_key(b);
}

int16_t inkey() {
    door_state.key_source = key_source_none;
    if (keystat()) {
        door_state.key_source = key_source_local;
        return last_key;
    }
    return sio_getbyte();
}

void purge_buffer(char* buffer, int n) {
    if (n > 0) std::memset(buffer, 0, size_t(n));
}

void input(char* buffer, int max) {
    par_started = 0;
    // The buffer holds max characters and a terminator: clear the terminator too, so a
    // full line is terminated whatever the buffer held before.
    purge_buffer(buffer, max + 1);
    int count = 0;
    status_due = 0;
    while (!door_state.DUMP_USER) {
        int k = inkey();
        if (local_extended() && sysop_key(uint16_t(door_state.scan_code))) {
            k = 0;
            door_state.key_source = key_source_none;
        }
        if (k == 13) return;
        poll_session();

        const uint8_t ch = uint8_t(k);
        // Today's terminals send DEL for their Backspace key; both rub out.
        if (ch == 8 || ch == 127) {
            if (count > 0) {
                back_space(1);
                buffer[--count] = 0;
            }
            continue;
        }
        if (ch < 32 || ch > 126) continue;
        if (count + 1 > max) {
            s_puts("\a");
            continue;
        }
        buffer[count++] = char(ch);
        echo(ch);
    }
}

void get_cmdline() {
    input(door_state.cmdline, 128);
    for (char* p = door_state.cmdline; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
}

void get_cmdline_raw(int n) {
    get_cmdline();
    back_space(int(std::strlen(door_state.cmdline)) + n);
}

int get_nextpar() {
    char* const line = door_state.cmdline;
    char* const par = door_state.par;
    if (line[0] == 0) {
        // Nothing left: no stale word may pass for this one.
        par[0] = 0;
        par_started = 0;
        return 0;
    }
    char* p = (par_started && line[0] == par_taken) ? par_next : line;
    while (*p && is_delimiter(*p)) ++p;
    int found = 0;
    if (*p) {
        char* word = p;
        while (*p && !is_delimiter(*p)) ++p;
        if (*p) *p++ = 0;
        par_next = p;
        size_t n = 0;
        while (n < 128 && word[n]) {
            par[n] = word[n];
            ++n;
        }
        par[n] = 0;
        par_started = 1;
        found = 1;
    } else {
        par[0] = 0;
        par_started = 0;
    }
    // The word is copied out already; the first byte now says whether the line goes on.
    line[0] = found ? par_taken : 0;
    return found;
}

void prompt_def(const char* prompt, const char* hint) {
    const uint8_t saved = get_local_attr();
    color(14);
    s_puts(prompt);
    color(10);
    s_puts(hint);
    color(saved);
}

void get_def(const char* prompt, const char* hint) {
    prompt_def(prompt, hint);
    get_cmdline();
}

void get_defn(const char* prompt, const char* hint) {
    prompt_def(prompt, hint);
    s_puts("(Enter=none)? ");
    get_cmdline();
}

void get_defen(const char* prompt) {
    prompt_def(prompt, "(Enter=none)? ");
    get_cmdline();
}

void get_defyn(const char* prompt, int yes) {
    prompt_def(prompt, yes ? "(Enter=yes) " : "(Enter=no) ");
    get_cmdline();
}

int nomore() {
    static const char prompt[] = "More: ";
    static const char hint[] = " (Enter) or (Y)es, (N)o, (NS)nonstop? ";
    get_def(prompt, hint);
    // Erase exactly what was written, prompt, hint and answer, and nothing before it.
    back_space(int(std::strlen(door_state.cmdline) + std::strlen(prompt) + std::strlen(hint)));
    if (door_state.cmdline[0] == 'N' && door_state.cmdline[1] == 'S') return more_nonstop;
    if (!get_nextpar()) return more_yes;
    return door_state.par[0] == 'N' ? more_no : more_yes;
}

void force_enter() {
    s_puts(" Press (Enter) to continue: ");
    status_due = 0;
    while (!door_state.DUMP_USER) {
        if (check_CR()) break;
        poll_session();
    }
    for (int i = 0; i < 28; ++i) {
        if (door_state.graphics)
            s_putstd(" \x1b[2D");
        else
            s_puts(" \b\b");
    }
}

int check_keypress(int key) {
    if (inkey() == key) return 1;
    if (local_extended()) sysop_key(uint16_t(door_state.scan_code));
    return 0;
}

int check_CR() { return check_keypress(13); }

int check_abort() {
    if (check_keypress(ctrl_k)) return 1;
    return door_state.output_aborted;
}

void drop_typeahead() {
    if (!port_open) return;
    // Until the output so far has left, the caller may still be reading it.
    uint16_t waited = 0;
    for (; tqueue_len() > 0 && !door_state.DUMP_USER && waited < typeahead_drain_ms; ++waited) delay(1);
    // Bytes sent before now may still be on their way through the line at its speed: the
    // line must have been quiet for a moment before the rest counts as an answer.
    int16_t last = -1;
    for (uint16_t quiet = 0; quiet < typeahead_quiet_ms && !door_state.DUMP_USER && waited < typeahead_drain_ms;
         ++waited) {
        if (r_count() <= 0) {  // the driver says -1 for an empty ring
            ++quiet;
            delay(1);
            continue;
        }
        quiet = 0;
        while (r_count() > 0) last = rqueue_get();
    }
    remote_ext_pending = 0;
    dropped_cr = last == '\r';
}

int16_t wait_keypress() {
    status_due = 0;
    for (;;) {
        const int16_t k = inkey();
        poll_session();
        if (door_state.DUMP_USER) return 1;
        if (k == 0) continue;
        if (local_extended()) {
            if (sysop_key(uint16_t(door_state.scan_code))) continue;
            return 1;
        }
        return k;
    }
}
