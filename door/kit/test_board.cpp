// The test board for door authors: the kit's calls over the machine's own test board.
// Only the test library carries this, never libtolmecdoor.
#include "tolmec/test.hpp"

#include <vector>

#include "door/kit/kit.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"

namespace tolmec::test {

// Runs a door inside the test process, on a test machine in place of a real one. The constructor
// powers that machine on and the destructor powers it off; the state lies in the machine and not
// in this object. Tests feed the caller's side through COM1 and the sysop's through the keyboard,
// then read back what was sent or shown. run() takes the same open-run-close path as a real door.
board::board() {
    pc::test::power_on();
    reset_toolkit();
}

board::~board() { pc::test::power_off(); }

std::string board::dir() const { return pc::test::temp_dir(); }

void board::write_file(std::string_view name, std::string_view bytes) const { door_files{}.write(name, bytes); }

// A file that cannot be opened reads as empty, just like one with nothing in it.
std::string board::read_file(std::string_view name) const { return door_files{}.read(name).value_or(""); }

void board::send(std::string_view bytes) { pc::test::com(1).send(std::string(bytes)); }

std::string board::received() { return pc::test::com(1).take(); }

void board::hang_up() { pc::test::com(1).set_dcd(false); }
void board::set_screen_size(int rows, int columns) { pc::test::com(1).set_screen_size(rows, columns); }

void board::type(std::string_view text) { pc::test::type(std::string(text)); }

void board::type_extended(uint8_t scan_code) { pc::test::type_key(0, scan_code); }

void board::on_wait(std::function<bool()> hook) { pc::test::on_idle(std::move(hook)); }

void board::advance_ms(int64_t ms) { pc::test::advance_ms(ms); }

// Rows count from 1 here and from 0 in the test machine, so row 1 asks for row 0.
std::string board::screen_row(int row) const { return pc::test::row_text(row - 1); }

int board::run(const std::vector<std::string>& args, const std::function<int(session&)>& door) {
    reset_toolkit();
    // Stands in for the program's name, so the first of args lands in argv[1], where the drop file
    // is expected.
    std::vector<std::string> words = {"door"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These point into the strings of words, which must not change from here on. The closing null
    // is not counted in argc: one argument gives argc 2.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return kit::open_run_close(int(words.size()), argv.data(), door);
}

}  // namespace tolmec::test
