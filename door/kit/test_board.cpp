// The test board for door authors: the kit's calls over the machine's own test board.
// Only the test library carries this, never libtolmecdoor.
#include "tolmec/test.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "door/kit/kit.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"

namespace tolmec::test {

namespace {

// The sysop's screen as the door left it, its rows trimmed, the blank ones left out.
std::string screen_text() {
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string r = pc::test::row_text(row);
        while (!r.empty() && (r.back() == ' ' || r.back() == 0)) r.pop_back();
        if (r.empty()) continue;
        if (!text.empty()) text += "\n";
        text += r;
    }
    return text;
}

}  // namespace

std::string door_sys(const caller& who) {
    const std::string node = std::to_string(who.node);
    const std::string lines[] = {
        "COM1:", "38400", "8", node, "38400",  // port, speed, data bits, node, locked speed
        "Y", "N", "N", "N",                    // screen, printer, page bell, caller alarm
        who.name, who.city, "555 555-0100", "555 555-0101", "",  // phones, password
        std::to_string(who.security), "1", "12/20/26",            // times on, last call
        std::to_string(who.minutes * 60), std::to_string(who.minutes), who.graphics ? "GR" : "NG",
        std::to_string(who.page_length), "N", "1", "1", "12/31/27", "1", "Z",  // expert .. protocol
        "0", "0", "0", "9999", "01/01/70", "C:\\FILES", "C:\\MSGS", "SYSOP", "", "00:00",  // .. event
        "Y", "N", "Y", "7", "0", "12/20/26", "14:05", "14:05", "9999", "0", "0", "0", "0", "", "0",
    };
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

namespace {
// The machine of the board that stands now: a second board while it does is refused, as the
// test machine refuses a second machine, rather than pulling the first one's machine away.
std::unique_ptr<pc::test::machine> live_machine;
}  // namespace

board::board() {
    live_machine = std::make_unique<pc::test::machine>();
    reset_toolkit();
    key_waits();
}

void board::key_waits() {
    pc::test::on_idle([this] {
        if (pc::test::waiting_for_key()) {
            if (running_ && !answers_.empty()) {
                pc::test::com(1).send(std::exchange(answers_, {}));
                return true;
            }
            if (key_wait_hook_ && key_wait_hook_()) return true;
        }
        return wait_hook_ && wait_hook_();
    });
}

board::~board() { live_machine.reset(); }

std::string board::dir() const { return pc::test::temp_dir(); }

void board::write_file(std::string_view name, std::string_view bytes) const { door_files{}.write(name, bytes); }

// A file that cannot be opened reads as empty, just like one with nothing in it.
std::string board::read_file(std::string_view name) const { return door_files{}.read(name).value_or(""); }

void board::send(std::string_view bytes) {
    if (running_)
        pc::test::com(1).send(std::string(bytes));
    else
        answers_ += bytes;
}

std::string board::received() { return pc::test::com(1).take(); }

void board::hang_up() { pc::test::com(1).set_dcd(false); }

void board::set_screen_size(int rows, int columns) { pc::test::com(1).set_screen_size(rows, columns); }

void board::set_utf8(bool utf8) { pc::test::com(1).set_utf8(utf8); }

void board::type(std::string_view text) { pc::test::type(std::string(text)); }

void board::type_extended(uint8_t scan_code) { pc::test::type_key(0, scan_code); }

void board::on_wait(std::function<bool()> hook) { wait_hook_ = std::move(hook); }

void board::on_key_wait(std::function<bool()> hook) { key_wait_hook_ = std::move(hook); }

std::string board::start_failure() const { return start_failure_; }

void board::advance_ms(int64_t ms) { pc::test::advance_ms(ms); }

// Rows count from 1 here and from 0 in the test machine, so row 1 asks for row 0.
std::string board::screen_row(int row) const { return pc::test::row_text(row - 1); }

int board::run(const std::vector<std::string>& args, const std::function<int(session&)>& door) {
    reset_toolkit();
    std::vector<std::string> words = {"door"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    start_failure_.clear();
    bool opened = false;
    const auto body = [&](session& s) {
        opened = true;
        return door ? door(s) : 0;
    };
    running_ = true;
    pc::test::exits_throw(true);
    int status;
    try {
        status = kit::open_run_close(int(words.size()), argv.data(), body);
    } catch (const pc::test::program_exit& end) {
        status = end.status;
        // The kit's hooks stay in the toolkit's slots when the program ends this way.
        wait_hook = nullptr;
        sysop_key_hook = nullptr;
        if (!opened) {
            start_failure_ = screen_text();
            if (start_failure_.empty()) start_failure_ = "the session did not open";
            pc::test::say("tolmec::test::board: the session did not open (status " + std::to_string(status) +
                          "): " + start_failure_);
        }
    }
    pc::test::exits_throw(false);
    running_ = false;
    return status;
}

}  // namespace tolmec::test
