// The one header a door includes: a session with its caller, opened from the door's
// command line and the BBS's drop file, and every call a door makes on it.
//
//   int hello(tolmec::session& door) {
//       door.print("Hello, {}!\r\n", door.first_name());
//       door.pause();
//       return 0;
//   }
//   int main(int argc, char** argv) { return tolmec::run(argc, argv, {"hello", "1.0"}, hello); }
//
// All text is CP437 bytes, as the DOS doors it follows wrote it; the caller's line
// transcodes to and from UTF-8 when it is set so (,charset=utf8 or auto).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tolmec/files.hpp"
#include "tolmec/format.hpp"
#include "tolmec/keys.hpp"
#include "tolmec/version.hpp"

namespace tolmec {

// The colours and attributes a caller with graphics sees (plain terminals see none; the
// sysop's screen shows them all the same).
enum class colour : uint8_t {
    normal = 0,  // the terminal's own, attributes off
    blue, green, cyan, red, magenta, brown, grey,
    dark_grey, light_blue, light_green, light_cyan, light_red, light_magenta, yellow, white,
    black_on_grey,  // inverse
    red_on_grey,
};

// What ended a session, in the order the toolkit ranks them.
enum class end_reason : uint8_t {
    none,              // still on: the door may go on
    sysop,             // the sysop's F8 or Ctrl-Break
    keyboard_timeout,  // the idle limit (five minutes unless set) without a key
    time_expired,      // the caller's minutes ran out
    carrier_lost,      // the caller hung up (or the line went)
};

enum class charset : uint8_t { cp437, utf8 };

// A yes-or-no question's answer, and the end of the session told apart from No.
enum class answer : uint8_t { no, yes, gone };

struct screen_size {
    int rows = 0, columns = 0;
};

// How the door tells the host about itself, for --help, --version and a bad start.
struct door_info {
    const char* name;         // "oneliners": the program's name, also on the status rows
    const char* version;      // "1.0"
    const char* about = "";   // a line for --help: what the door is
};

// `text` without its control bytes (00h-1Fh and 7Fh: ESC, BEL, CR, tab...), so it shows
// as characters on any terminal and starts no sequence there; CP437's upper half (80h-FFh)
// stays, as the caller's screen shows it. For text a door keeps and shows again.
std::string printable(std::string_view text);

class session {
public:
    // ---- The caller ----------------------------------------------------------------
    // Text from the drop file comes printable(), blanks at either end trimmed: whatever
    // the BBS wrote there (a caller's name with an escape sequence in it) reaches a screen
    // as characters alone.
    std::string name() const;        // as the BBS knows the caller: "PAT CALLER"
    std::string first_name() const;  // "PAT"
    std::string location() const;    // city, or empty when the drop file has none
    // The same fields as the drop file holds them, control bytes and all (only the blanks
    // at either end trimmed), for a door that must compare them byte for byte. Never write
    // these to a screen or into a file other doors show.
    std::string raw_name() const;
    std::string raw_first_name() const;
    std::string raw_location() const;
    int security() const;            // the caller's security level (0 when not given)
    int node() const;                // the BBS's node number (0 when not given)
    bool graphics() const;           // the caller takes ANSI colour and cursor sequences
    int page_length() const;         // rows per page (0: never pause), fitted to the screen now
    charset caller_charset() const;  // what the caller's line sends
    // The caller's screen as their line tells it, asked afresh each time (a pty's window,
    // a telnet client's NAWS, else the terminal's answer when the line was asked at
    // connect); no value in a local session and on lines that do not say.
    std::optional<screen_size> screen() const;
    // Minutes the caller has left in the door, the credit granted so far included.
    int minutes_left() const;
    // Gives (or takes, when negative) minutes, never past the BBS's next event, and
    // writes them into PCBOARD.SYS for the BBS; after a line drop file (DOOR.SYS,
    // DOOR32.SYS, CALLINFO.BBS), which nothing reads back, it does nothing.
    void add_minutes(int minutes);
    // Today by the door's clock, as YYYY-MM-DD, and the time of day as HH:MM:SS.
    std::string date() const;
    std::string time_of_day() const;

    // ---- Output, to the caller and the sysop's screen alike ------------------------------
    void write(std::string_view text);            // as it stands; "\r\n" ends a line
    void write_line(std::string_view text = {});  // then CR LF
    // format() and write: door.print("{:>3} minutes left\r\n", door.minutes_left()).
    template <class... Args>
    void print(std::string_view fmt, const Args&... args) {
        write(format(fmt, args...));
    }
    void set_colour(colour c);          // for what follows; plain terminals get none
    // 1-based, within the caller's screen as their line tells it (25 x 80 when it does not
    // say); graphics callers only, and nothing is sent for a place off the screen.
    void move_to(int row, int column);
    void clear_screen();                // a form feed for a plain terminal
    void clear_to_end_of_line();        // graphics callers only
    void backspace(int count);          // erases the characters before the cursor

    // ---- Input ---------------------------------------------------------------------------
    // A line from the caller (or the sysop), echoed as typed: at most `max` characters
    // (a bell past them), every printable CP437 character the caller's terminal can send
    // (a UTF-8 caller's accented letters arrive as their CP437 bytes; a character CP437
    // lacks never arrives), Backspace or DEL rubs out, Enter ends it and moves to the next
    // line; arrows and other named keys are passed over. Empty when the session ends while
    // waiting.
    std::string read_line(int max);
    // The same with `mask` echoed for each character (a password: '*').
    std::string read_line(int max, char mask);
    // Writes `question` with the hint of the default and reads Y or N; Enter (or any
    // other answer) is `default_yes`. False when the session ends while waiting.
    bool ask_yes_no(std::string_view question, bool default_yes);
    // The same question on a single key: Y or N (either case) answers at once and is
    // echoed as "Yes" or "No", Enter is `default_yes`, other keys are passed over; a
    // session that ends while waiting is answer::gone.
    answer ask_yes_no_key(std::string_view question, bool default_yes);
    // The next key, waiting for it; key_code::none when the session ends. Sysop keys the
    // toolkit acts on (F5 shell, F8 end, F9 screen, Alt-H status, Alt-C chat; F3, F4, F7,
    // Alt-N and Alt-X after a PCBOARD.SYS) never come here; the sysop's others go to the sysop-key
    // hook first.
    key read_key();
    // The next key within `timeout_ms` milliseconds of the door's clock (to a tick, about
    // 55 ms; at most an hour): the key, timed out, or gone when the session ends.
    timed_key read_key(int timeout_ms);
    // "Press any key" without words: waits for one key.
    void pause();
    // Before the door's first question: drops what the caller typed while the BBS was
    // still starting the door (an Enter meant for the BBS), once the output so far is out.
    void drop_typeahead();

    // ---- Files for the caller --------------------------------------------------------------
    // Shows a text or ANSI file from the door's directory, a page at a time with the
    // More prompt; the caller's Ctrl-K stops it. False when the file cannot be opened
    // (the caller is told so). It counts bytes as Tolmec Door always has; page_file and
    // page_text (tolmec/pager.hpp) count the columns and rows the caller sees.
    bool show_file(std::string_view name);
    // The door's shared files and the node's scratch directory.
    door_files files() const { return {}; }

    // ---- The status rows on the sysop's screen ----------------------------------------------
    // The text at the right end of the caller lines (the door's name until set).
    // The caller's minutes left stand before it, refreshed as they change.
    void set_status_text(std::string_view text);

    // ---- The door's log and the sysop's chat -----------------------------------------------
    // A line into the door log the sysop names (--door-log= or TOLMEC_DOOR_LOG; nothing
    // when unnamed): the time, the node, the door's name and `text`, control bytes escaped.
    void log(std::string_view text);
    // A chat between the sysop and the caller: both type, each side's lines shown to both
    // (the sysop's in yellow, the caller's in white), Esc on the sysop's keyboard ends it.
    // The sysop's Alt-C starts one from any wait of the door's.
    void chat();

    // ---- The session's end ----------------------------------------------------------------------
    // True while the caller is on and no end was asked for: every wait and read returns at
    // once when this turns false, and the door should return from its body.
    bool online() const;
    end_reason ended() const;  // why the session ends; end_reason::none while online

    // ---- Hooks: called in the door's own flow (never from an interrupt), from inside the
    //      waits and reads above, so a hook may write to the caller. -----------------------
    // Once, when the caller hangs up (before the goodbye, which they will not see).
    void on_hangup(std::function<void()> hook);
    // Once, when the minutes left first fall to `minutes` or below; without a hook the
    // toolkit writes the warning "You have N minute(s) left." itself. Any number of them;
    // a second call for the same minutes replaces the first.
    void on_time_warning(int minutes, std::function<void(int minutes_left)> hook = {});
    // At the first wait and each time the minutes left change (about once a minute).
    void on_minute(std::function<void(int minutes_left)> hook);
    // The whole minutes a caller may sit without a key before the session ends
    // (end_reason::keyboard_timeout): 5 unless set, 1 to 60. The beeps from the second
    // idle minute stay as they are.
    void set_idle_limit(int minutes);
    // Once in each idle spell, when a minute of the idle limit is left (the caller's next
    // key starts a new spell).
    void on_idle_warning(std::function<void()> hook);
    // Extended keys on the sysop's keyboard that the toolkit does not use itself (F1, F2,
    // F6, F10, the arrows, Alt-letters but Alt-C, the chat...): true when the hook took the key; else it goes
    // on as usual (read_key reads a named one). A key with no name comes as
    // key_code::character with its PC scan code in key::ch.
    void on_sysop_key(std::function<bool(key)> hook);
};

// Runs a door: takes the host's options (--help, --version, --com1=..., --console=,
// --log=, --door-log=, --last-screen=, --charset=, --page-length=), powers up the door's
// machine, opens the session from the drop file named by the first argument
// (PCBOARD.SYS, DOOR32.SYS, CALLINFO.BBS, else a DOOR.SYS-style line file) with an
// optional PORT:hhhh:n second, calls `door`, and closes: settles the
// minutes, writes PCBOARD.SYS back, says goodbye, hands the line back and ends the
// program with the door's status: 1 when the session did not open or the toolkit ended
// it (hang-up, time, timeout, the sysop). main returns what run returns, for form.
int run(int argc, char** argv, const door_info& info, std::function<int(session&)> door);

}  // namespace tolmec
