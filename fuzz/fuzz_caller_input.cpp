// The caller's input path: bytes from the line, through the UART and RQUEUE, into the
// line editor, the More prompt and a search over a small list. The first byte picks what
// reads the input; the session ends when the input runs dry (the inactivity timeout).
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "pc/test_line.h"
#include "viewer/viewer.h"

namespace {

void open_remote() {
    fuzz::new_door();
    std::strcpy(door_state.baud_rate, "2400");
    door_state.port = 1;
    door_state.local = 0;
    door_state.graphics = 1;
    door_state.display = 1;
    sio_open(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    static bool list_written = false;
    fuzz::machine_once();
    if (!list_written) {
        const char list[] =
            "703 Fairfax Forum        VA  555-0100       ...      P  9HS  more text\r\n"
            "212 Short\r\n"
            "\r\n"
            "415 Bay Board            CA  555-0199       ...      W   V2  and a line that runs on past "
            "the seventy-ninth column of the list\r\n";
        fuzz::write_file("USBBS.LST", reinterpret_cast<const uint8_t*>(list), sizeof list - 1);
        list_written = true;
    }
    open_remote();
    pc::test::com(1).send(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    switch (data[0] % 4) {
    case 0:
        while (door_state.DUMP_USER == 0) get_cmdline();
        break;
    case 1:
        while (door_state.DUMP_USER == 0) nomore();
        break;
    case 2:
        real_page_length = 1;
        while (door_state.DUMP_USER == 0) areacode_search();
        break;
    default:
        real_page_length = 2;
        while (door_state.DUMP_USER == 0) modem_type();
        break;
    }
    fuzz::check_text(door_state.cmdline);
    fuzz::check_text(door_state.par);
    sio_close();
    pc::test::com(1).take();
    return 0;
}
