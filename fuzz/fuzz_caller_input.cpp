// The caller's input path: bytes from the line, through the UART and RQUEUE, into the
// line editor, the More prompt and a search over a small list. The first byte picks what
// reads the input: the line editor and the More prompt take its lines, a search runs once.
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "pc/test/test_line.h"
#include "viewer/viewer.h"

namespace {

// Enough to bring a search back to its caller from whatever prompt the input left it at:
// a wrong entry and its key, the entry prompt, the More prompt.
constexpr const char* search_answers[2] = {"\r703\rN\r", "\rR\rN\r"};
constexpr int answer_rounds = 16;

const char list[] =
    "703 Fairfax Forum        VA  555-0100       ...      P  9HS  more text\r\n"
    "212 Short\r\n"
    "\r\n"
    "415 Bay Board            CA  555-0199       ...      W   V2  and a line that runs on past "
    "the seventy-ninth column of the list\r\n";

void open_remote() {
    fuzz::new_door();
    std::strcpy(door_state.baud_rate, "2400");
    door_state.port = 1;
    door_state.local = 0;
    door_state.graphics = 1;
    door_state.display = 1;
    door_state.time_limit = 60;
    door_state.min_left = 60;
    sio_open(1);
    start_clock(nullptr, nullptr);
    start_time_accounts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    // A machine of its own for every input: no bytes left on the line by the one before,
    // the carrier up, the clock and the time of day from the start.
    fuzz::power_on();
    fuzz::write_file("USBBS.LST", reinterpret_cast<const uint8_t*>(list), sizeof list - 1);
    open_remote();
    const int mode = data[0] % 4;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // The line editor and the More prompt read one line per Enter (a NUL and a scan code
    // count as Enter too).
    if (mode < 2) bytes += "\r";
    // A search that fills the queue while the caller holds its output (Ctrl-S) waits for
    // room until the inactivity time-out, and ends the program, as it must: its caller
    // always sends one byte more, which lets the output go on and is swallowed.
    if (mode >= 2) bytes += '.';
    int lines = 0;
    for (char c : bytes) lines += (c == '\r' || c == '\0') ? 1 : 0;
    auto& caller = pc::test::com(1);
    caller.send(bytes);
    // Once the input is used up the door waits for more. The searches end the program when
    // the session ends inside them, as the door must: each wait there gets a round of
    // answers. Elsewhere the caller hangs up, which ends a wait within seconds of machine
    // time; a first byte of FCh or FDh instead sits through the inactivity time-out.
    const bool sits_silent = data[0] >= 0xFC;
    int rounds = 0;
    pc::test::on_idle([&] {
        if (caller.pending() > 0) return false;
        if (mode >= 2 && rounds < answer_rounds) {
            caller.send(search_answers[mode - 2]);
            ++rounds;
            return true;
        }
        if (mode < 2 && !sits_silent) caller.set_dcd(false);
        return false;
    });
    switch (mode) {
    case 0:
        for (int n = 0; n < lines && door_state.DUMP_USER == 0; ++n) get_cmdline();
        break;
    case 1:
        for (int n = 0; n < lines && door_state.DUMP_USER == 0; ++n) nomore();
        break;
    case 2:
        real_page_length = 1;
        areacode_search();
        break;
    default:
        real_page_length = 2;
        modem_type();
        break;
    }
    fuzz::check_text(door_state.cmdline);
    fuzz::check_text(door_state.par);
    sio_close();
    return 0;
}
