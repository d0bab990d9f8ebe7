// The session's calls on the toolkit: the caller's profile, output, input, the status
// rows, the end and the hooks, and the open-run-close around a door's body.
#include <algorithm>
#include <cstring>
#include <string>

#include "door/kit/kit.h"
#include "door/kit/screen.h"
#include "door/serial/link.h"
#include "door/session/screen_size.h"

namespace tolmec {

namespace {

// A fixed-width drop-file field as text, without the blanks that pad it.
std::string field(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The toolkit's calls take terminated texts.
std::string terminated(std::string_view text) {
    // Cutting the copy at the first NUL keeps checks on it, such as the search for ESC in write(),
    // to the bytes the toolkit will see.
    std::string s(text);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

// The sysop's Alt-C: the toolkit's own sysop keys leave it free.
constexpr uint8_t alt_c = 0x2E;

constexpr int longest_line = 1024;
constexpr int most_idle_minutes = 60;

// What the line editor stores: every printable CP437 byte, none of the controls.
bool printable(uint8_t ch) { return ch >= 32 && ch != 127; }

void echo(char ch) {
    const char one[2] = {ch, 0};
    s_puts(one);
}

// Each warning is given once: with marks at 5 and 2 and 2 minutes left, both go out in the same
// call. Time added later does not arm them again; registering the mark anew does.
void warn_of_time(kit::hooks& h, int left) {
    for (kit::time_warning& w : h.time_warnings) {
        if (w.warned || left > w.at) continue;
        w.warned = true;
        if (w.hook) {
            w.hook(left);
        } else {
            newline();
            s_puts(format("You have {} minute{} left.", left, left == 1 ? "" : "s").c_str());
            newline();
        }
    }
}

// With a limit of 5 the warning comes at 4 idle minutes; a limit of 1 gives none, as it would be
// due from the start. Once a key sets the idle count back, the flag clears and the next quiet
// spell warns again.
void warn_of_idle(kit::hooks& h) {
    // A spell of one minute less than the limit: the caller's next key ends it.
    const bool near_end = sio.idle_limit_minutes > 1 && sio.idle_minutes + 1 >= sio.idle_limit_minutes;
    if (!near_end) {
        h.idle_warned = false;
        return;
    }
    if (h.idle_warned) return;
    h.idle_warned = true;
    if (h.idle_warning) h.idle_warning();
}

// progname points into this string while a session runs, so it has to outlive the call that fills
// it.
std::string status_shown;

}  // namespace

// Hands out the slot itself, so callers assign through it. Only the pointer is kept: the text must
// stay alive as long as it is in use.
const char*& kit::door_name() {
    static const char* name = "";
    return name;
}

std::string& kit::status_label() {
    static std::string label;
    return label;
}

void kit::show_status_minutes(int minutes_left) {
    status_shown = format("{} left  {}", minutes_left, status_label());
    // Taken again after each change, because assigning to the string may move its buffer.
    progname = status_shown.c_str();
    // The sysop may be looking at another view: the next refresh of the caller lines shows it.
    if (status_mode == status_mode_caller) status_refresh();
}

// Reads leading digits only: "  38" gives 38, "12a" gives 12, and a blank or signed field gives 0.
// The limit stops the loop after six significant digits, so "1234567" gives 123456 and n cannot
// overflow.
int kit::drop_number(const char* text) {
    while (*text == ' ') ++text;
    int n = 0;
    for (; *text >= '0' && *text <= '9' && n < 100000; ++text) n = n * 10 + (*text - '0');
    return n;
}

// One set serves the whole program; open_run_close() empties it at the start of each session.
kit::hooks& kit::session_hooks() {
    static hooks h;
    return h;
}

void kit::poll() {
    check_time_left();
    if (status_due) status_refresh();
    on_wait();
}

// Runs inside the toolkit's waits and from poll(), so it may be called very often; flags and the
// last minute seen keep each event to one report. The hang-up is told even when DUMP_USER is set,
// the time and idle work only while it is clear.
void kit::on_wait() {
    hooks& h = session_hooks();
    static bool inside = false;  // a hook's own output may wait too
    if (inside) return;
    inside = true;
    if (door_state.carrier_lost && !h.hangup_told) {
        h.hangup_told = true;
        if (h.hangup) h.hangup();
    }
    if (!door_state.DUMP_USER) {
        const int left = door_state.time_credit + ::minutes_left();
        warn_of_time(h, left);
        // The status rows and the minute hook follow changes of the figure, not the number of
        // calls.
        if (left != h.minutes_seen) {
            h.minutes_seen = left;
            show_status_minutes(left);
            if (h.minute) h.minute(left);
        }
        warn_of_idle(h);
    }
    inside = false;
}

int kit::on_sysop_key(uint16_t scan) {
    hooks& h = session_hooks();
    // The high byte is the scan code, the low byte the character: 0x2E00 is Alt-C, while a plain c
    // carries its letter in the low byte and does not match.
    if (uint8_t(scan >> 8) == alt_c && (scan & 0xFF) == 0) {
        // During a chat the key is still taken, but no second chat starts inside the first.
        if (!h.chatting) chat();
        return 1;
    }
    if (!h.sysop_key) return 0;
    const key_code code = from_scan(uint8_t(scan >> 8));
    key k{code, 0, true};
    if (code == key_code::none) {
        // Alt-letters and the rest have no name: the scan code stands in the byte.
        k.code = key_code::character;
        k.ch = uint8_t(scan >> 8);
    }
    return h.sysop_key(k) ? 1 : 0;
}

int kit::open_run_close(int argc, char** argv, const std::function<int(session&)>& door) {
    auto& ds = door_state;
    ds.FORCEOFFHOOK = 1;
    ds.USERSFILE = 0;
    ds.LOGOFFMSG = 0;
    // Hooks and pending keys of an earlier session go before the toolkit's slots are filled and
    // the door opens, so none of them can act on this caller.
    session_hooks() = hooks{};
    reset_keys();
    wait_hook = on_wait;
    sysop_key_hook = on_sysop_key;
    // The door's name until it sets its own; the name comes back for the next session.
    const char* const name = progname;
    door_name() = name;
    status_label() = name;

    open_door(argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr, nullptr);
    session s;
    int status = door ? door(s) : 0;
    // A session that ended early reports 1, whatever the body returned.
    if (ds.DUMP_USER) status = 1;
    on_wait();  // a hang-up the body never waited through is told all the same
    // Taken out before close_door(), so waits during the close no longer reach the session's
    // hooks. The sysop's keys stay connected until the close is done.
    wait_hook = nullptr;
    close_door();
    sysop_key_hook = nullptr;
    // Also ends progname's use of status_shown, which the next session will rewrite.
    progname = name;
    return status;
}

// ---- The caller ----------------------------------------------------------------------------

std::string printable(std::string_view text) {
    // Bytes from 0x80 up are kept as CP437 characters. The casts matter: where char is signed
    // those bytes are negative and would fail the test against 0x20.
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) out += c;
    return out;
}

std::string session::raw_name() const { return field(door_state.fullname); }
std::string session::raw_first_name() const { return field(door_state.firstname); }
std::string session::raw_location() const { return field(door_state.user.city); }
// Trimmed again: a control byte dropped at either end may leave a blank there.
std::string session::name() const { return field(printable(raw_name()).c_str()); }
std::string session::first_name() const { return field(printable(raw_first_name()).c_str()); }
std::string session::location() const { return field(printable(raw_location()).c_str()); }

// The drop file's text wins and the user record serves only when it is blank. A field of "0"
// counts as given, and one without leading digits gives 0, not the record's level.
int session::security() const {
    const std::string level = field(door_state.security_level);
    return level.empty() ? door_state.user.security : kit::drop_number(level.c_str());
}

int session::node() const { return kit::drop_number(door_state.node); }
bool session::graphics() const { return door_state.graphics != 0; }
int session::page_length() const { return page_length_now(door_state.page_length); }

charset session::caller_charset() const {
    if (door_state.local) return charset::cp437;
    // A port number of 0 or less is asked about as port 1.
    return pc::com_line_utf8(door_state.port > 0 ? door_state.port : 1) ? charset::utf8 : charset::cp437;
}

std::optional<screen_size> session::screen() const {
    int rows = 0, cols = 0;
    if (!caller_screen_size(rows, cols)) return std::nullopt;
    return screen_size{rows, cols};
}

int session::minutes_left() const { return check_time_left(); }

// The toolkit takes 16 bits, so minutes must lie within -32768 to 32767.
void session::add_minutes(int minutes) { adjust_time_allowed(int16_t(minutes)); }

std::string session::date() const {
    // DOS function 2Ah returns the year in CX, the month in DH and the day in DL: 2026, 3 and 7
    // become "2026-03-07".
    pc::regs r;
    r.ax = 0x2A00;
    pc::intr(0x21, r);
    return format("{:04}-{:02}-{:02}", r.cx, r.dh(), r.dl());
}

std::string session::time_of_day() const {
    char text[9];
    fill_time_HHMMSS(text);
    return text;
}

// ---- Output ------------------------------------------------------------------------------

void session::write(std::string_view text) {
    const std::string s = terminated(text);
    // Sequences of the door's own go through the console's ANSI driver on the local side.
    if (s.find('\x1b') != std::string::npos)
        s_putstd(s.c_str());
    else
        s_puts(s.c_str());
}

void session::write_line(std::string_view text) {
    write(text);
    newline();
}

void session::set_colour(colour c) { color(int(c)); }
// The result is dropped: for a caller without graphics, or a place out of bounds, the cursor just
// stays where it is.
void session::move_to(int row, int column) { kit::move_cursor(row, column); }
void session::clear_screen() { clr_screen(); }
void session::clear_to_end_of_line() { clear_eol(); }
void session::backspace(int count) { back_space(count); }

// ---- Input -------------------------------------------------------------------------------

std::string session::read_line(int max) { return read_line(max, 0); }

// Reads key by key and echoes what it stores, one column a byte, so a backspace takes one byte and
// one column away. `max` is capped at longest_line.
std::string session::read_line(int max, char mask) {
    if (max <= 0 || !online()) return {};
    max = std::min(max, longest_line);
    std::string line;
    for (;;) {
        const key k = read_key();
        // What was typed so far is given up, not returned. Enter alone gives an empty line too, so
        // the result does not tell the two apart.
        if (k.code == key_code::none) return {};
        if (k.code == key_code::enter) break;
        if (k.code == key_code::backspace) {
            if (!line.empty()) {
                line.pop_back();
                back_space(1);
            }
            continue;
        }
        if (k.code != key_code::character || !printable(k.ch)) continue;
        // A full line stays open: the key is dropped with a bell, and backspace or Enter still
        // work.
        if (int(line.size()) >= max) {
            s_puts("\a");
            continue;
        }
        line += char(k.ch);
        echo(mask != 0 ? mask : char(k.ch));
    }
    newline();
    return line;
}

// get_defyn() leaves its answer in cmdline[0]. A caller who is gone counts as no, even when the
// default is yes.
bool session::ask_yes_no(std::string_view question, bool default_yes) {
    if (!online()) return false;
    get_defyn(terminated(question).c_str(), default_yes ? 1 : 0);
    if (!online()) return false;
    newline();
    const char answer = door_state.cmdline[0];
    // Cleared once read, so the answer is not left for whatever looks at cmdline next.
    door_state.cmdline[0] = 0;
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
    return default_yes;
}

// Acts on the first Y, N or Enter and passes over other keys without a new prompt. Unlike
// ask_yes_no(), it tells a caller who is gone from one who said no.
answer session::ask_yes_no_key(std::string_view question, bool default_yes) {
    if (!online()) return answer::gone;
    prompt_def(terminated(question).c_str(), default_yes ? "(Enter=yes) " : "(Enter=no) ");
    for (;;) {
        const key k = read_key();
        if (k.code == key_code::none) return answer::gone;
        bool yes;
        if (k.code == key_code::enter) {
            yes = default_yes;
        } else if (k.code == key_code::character && (k.ch == 'Y' || k.ch == 'y' || k.ch == 'N' || k.ch == 'n')) {
            yes = k.ch == 'Y' || k.ch == 'y';
        } else {
            continue;
        }
        s_puts(yes ? "Yes" : "No");
        newline();
        return yes ? answer::yes : answer::no;
    }
}

void session::pause() {
    if (online()) wait_keypress();
}

// The :: is needed: without it the method would call itself without end.
void session::drop_typeahead() { ::drop_typeahead(); }

// True means the file existed before the display, not that the caller saw it to the end.
// display_file() is called either way.
bool session::show_file(std::string_view name) {
    const std::string n = terminated(name);
    const bool there = files().exists(n);
    door_state.cmdline[0] = 0;
    display_file(n.c_str());
    return there;
}

// ---- Status rows, end, hooks ----------------------------------------------------------------

void session::set_status_text(std::string_view text) {
    kit::status_label() = terminated(text);
    kit::show_status_minutes(door_state.time_credit + ::minutes_left());
}

bool session::online() const { return door_state.DUMP_USER == 0; }

// The order matters: DUMP_USER is set along with a keyboard timeout too, so the particular causes
// are tested first and what remains is put down to the sysop.
end_reason session::ended() const {
    const auto& ds = door_state;
    if (ds.carrier_lost) return end_reason::carrier_lost;
    if (ds.time_expired) return end_reason::time_expired;
    if (ds.kbd_timed_out) return end_reason::keyboard_timeout;
    if (ds.DUMP_USER) return end_reason::sysop;
    return end_reason::none;
}

void session::on_hangup(std::function<void()> hook) { kit::session_hooks().hangup = std::move(hook); }

void session::on_time_warning(int minutes, std::function<void(int)> hook) {
    auto& warnings = kit::session_hooks().time_warnings;
    // One warning a mark: a second call for the same minutes replaces the first and arms it again.
    // An empty hook gets the standard text from warn_of_time().
    std::erase_if(warnings, [&](const kit::time_warning& w) { return w.at == minutes; });
    warnings.push_back({minutes, false, std::move(hook)});
}

void session::on_minute(std::function<void(int)> hook) { kit::session_hooks().minute = std::move(hook); }

void session::set_idle_limit(int minutes) {
    // Clamped before the cast, or 256 would turn into 0. So 0 becomes 1 and 500 becomes 60; the
    // limit cannot be switched off here.
    sio.idle_limit_minutes = uint8_t(std::clamp(minutes, 1, most_idle_minutes));
}

void session::on_idle_warning(std::function<void()> hook) { kit::session_hooks().idle_warning = std::move(hook); }

void session::chat() {
    if (online()) kit::chat();
}

// The hook returns true when it has used the key. Alt-C never reaches it, since
// kit::on_sysop_key() takes that one first.
void session::on_sysop_key(std::function<bool(key)> hook) { kit::session_hooks().sysop_key = std::move(hook); }

}  // namespace tolmec
