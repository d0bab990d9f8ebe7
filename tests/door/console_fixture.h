// A test machine with the console's hooks in front of the BIOS and DOS, the way the
// serial link puts them there, and a PCBOARD.SYS session on the local screen.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "door/console/console.h"
#include "door/internal.h"
#include "pc/machine.h"
#include "pc/test/test_machine.h"
#include "tests/door/toolkit_fixture.h"

namespace console_test {

// `declared`: the machine is told what the video hook does, as sio_open tells it.
inline void hook_console(bool video_declared = true, bool dos_declared = true) {
    pc::regs r;
    r.ax = 0x3510;
    pc::intr(0x21, r);
    saved_vector_10 = r.fn;
    r = {};
    r.ax = 0x3521;
    pc::intr(0x21, r);
    saved_vector_21 = r.fn;
    r = {};
    r.ax = 0x2510;
    r.fn = video_hook;
    pc::intr(0x21, r);
    r = {};
    r.ax = 0x2521;
    r.fn = dos_hook;
    pc::intr(0x21, r);
    if (video_declared) declare_video_hook();
    if (dos_declared) declare_dos_hook();
}

// INT 21h 02h: one byte of DOS character output.
inline void dos_char(uint8_t ch) {
    pc::regs r;
    r.ax = 0x0200;
    r.dx = ch;
    pc::intr(0x21, r);
}

// INT 21h 40h: `bytes` written to a handle.
inline pc::regs dos_write(uint16_t handle, const std::string& bytes) {
    pc::regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = uint16_t(bytes.size());
    r.ptr = const_cast<char*>(bytes.data());
    pc::intr(0x21, r);
    return r;
}

// An 80-column row of blanks with texts placed at 1-based columns.
inline std::string row_of(std::vector<std::pair<int, std::string>> pieces) {
    std::string row(80, ' ');
    for (const auto& [col, text] : pieces) row.replace(size_t(col - 1), text.size(), text);
    return row;
}

struct Console : ::testing::Test {
    uint8_t image[128];

    void SetUp() override {
        door_test::power_on_fresh();
        hook_console();

        // Display, printer, page bell and caller alarm on; no sysop flag.
        std::memset(image, ' ', sizeof image);
        std::memcpy(image, "-1-1-1-1 ", 9);
        image[114] = ':';
        door_state_t& d = door_state;
        d.PCB = 1;
        d.drop_file_image = image;
        d.display = d.printer = d.pagebell = d.callalarm = 1;
        std::strcpy(d.node, "1");
        std::strcpy(d.baud_rate, "38400");
        std::strcpy(d.bps_open, "38400");
        d.error_connection = 1;
        std::strcpy(d.fullname, "JOHN PUBLIC");
        std::strcpy(d.firstname, "JOHN");
        std::strcpy(d.user.city, "SPRINGFIELD, IL");
        std::strcpy(d.time_logged, "11:42");
        std::strcpy(d.todays_date_MMDDYY, "12/22/26");
    }

    void TearDown() override { pc::test::power_off(); }

    static std::string row(int screen_row) { return pc::test::row_text(screen_row - 1); }
    static pc::cell cell(int screen_row, int col) { return pc::test::at(screen_row - 1, col - 1); }
};

}  // namespace console_test
