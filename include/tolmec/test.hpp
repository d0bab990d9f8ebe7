// The test board for a door's own tests (TolmecDoor::test): the door's machine with a
// scripted caller on COM1, a sysop's keyboard, a clock that runs only when the door
// waits, and the local screen as text. A test writes a drop file, queues the caller's
// keys, runs the door's body and reads what the caller was sent.
//
//   tolmec::test::board board;
//   board.write_file("DOOR.SYS", tolmec::test::door_sys());
//   board.send("Y\rHello wall\r");
//   EXPECT_EQ(board.run({"DOOR.SYS"}, wall), 0);
//   EXPECT_NE(board.received().find("Hello wall"), std::string::npos);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tolmec/door.hpp"

namespace tolmec::test {

// The caller a drop file describes, for door_sys().
struct caller {
    std::string name = "PAT SAMPLE";
    std::string city = "SPRINGFIELD, VA";
    int node = 1;
    int security = 30;
    int minutes = 60;
    bool graphics = true;  // takes ANSI
    int page_length = 23;
};
// A DOOR.SYS (the 52-line GAP layout) as a BBS writes it for `who` on COM1, the board's
// scripted line: board.write_file("DOOR.SYS", door_sys()), then run({"DOOR.SYS"}, body).
std::string door_sys(const caller& who = {});

class board {
public:
    // Powers the test machine on in a fresh temporary directory, the door's directory.
    // One board at a time: a second while one stands says so and aborts the test.
    board();
    // Powers it off; the directory is left for the test to look at until the next board.
    ~board();
    board(const board&) = delete;
    board& operator=(const board&) = delete;

    std::string dir() const;  // the door's directory, as a host path
    void write_file(std::string_view name, std::string_view bytes) const;
    std::string read_file(std::string_view name) const;  // empty when missing

    // The caller's bytes, reaching the door at the line's pace as it reads them. What is
    // sent before run() answers the door's questions: it reaches the door when it first
    // waits for a key, so drop_typeahead() leaves it; what is sent while the door runs
    // comes at once (typeahead, when the door has not asked yet).
    void send(std::string_view bytes);
    // Everything sent to the caller since the last call (as the line carries it).
    std::string received();
    // The caller hangs up (carrier drops).
    void hang_up();
    // The caller's screen as their line tells it from now on (0, 0: it does not say).
    void set_screen_size(int rows, int columns);
    // A caller whose terminal speaks UTF-8 from now on (charset=utf8 on a real line):
    // send() takes UTF-8, received() gives it, the door sees CP437.
    void set_utf8(bool utf8);
    // Keys on the sysop's keyboard: characters, and extended keys by scan code (F1 is 0x3B).
    void type(std::string_view text);
    void type_extended(uint8_t scan_code);
    // Called each time the door would wait with nothing to do: the test may send more;
    // return false to let the clock jump on to what is due next.
    void on_wait(std::function<bool()> hook);
    // Called each time the door waits for a key with none left to come: the caller's bytes
    // all taken, the sysop's keys all typed (a prompt is out and waits for its answer).
    // The test sends the next answer and returns true; false lets the clock run on, to a
    // time-out. It comes before the on_wait hook, which sees the other waits.
    void on_key_wait(std::function<bool()> hook);
    // Moves the clock on, as the door sees it.
    void advance_ms(int64_t ms);
    // The sysop's screen, one row (1 to 25) of 80 CP437 characters.
    std::string screen_row(int row) const;

    // Opens a session from `args` (the drop file and what follows, as on the command
    // line), runs `door` and closes it; returns the status run() would have. A session
    // that cannot open (a drop file missing or unreadable) returns 1 without running the
    // body; start_failure() then says why, and so does standard error.
    int run(const std::vector<std::string>& args, const std::function<int(session&)>& door);
    // What the door told the sysop when the session could not open ("ERROR: Unable to
    // open: DOOR.SYS"); empty when the last run() opened it.
    std::string start_failure() const;

private:
    void key_waits();
    std::string answers_;  // sent before run(), for the door's first wait for a key
    bool running_ = false;
    std::function<bool()> wait_hook_, key_wait_hook_;
    std::string start_failure_;
};

}  // namespace tolmec::test
