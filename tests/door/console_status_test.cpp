// The status rows cell by cell in each of their views, and the sysop flag.
#include <functional>

#include "tests/door/console_fixture.h"

namespace console_test {
namespace {

using Pieces = std::vector<std::pair<int, std::string>>;

// Takes the pieces by value, so the table's own list stays as it was, and adds the program name
// right-aligned to end in column 79. A name of 10 letters starts at column 70 and fills 70 to 79,
// which leaves column 80 blank.
std::string with_progname(Pieces pieces) {
    pieces.emplace_back(80 - int(std::strlen(progname)), progname);
    return row_of(pieces);
}

struct CallerLines : Console {};

// Each case changes a copy of the fixture's state, asks for one refresh and compares both rows
// with texts built from column and text pairs. Columns count from 1, as in cell(). The cases
// differ in which drop file the state claims to come from, and that decides the security text, the
// flag marks and the node's colour.
TEST_F(CallerLines, EachLayoutCellByCell) {
    const struct {
        const char* name;
        std::function<void(door_state_t&)> set;
        Pieces row24, row25;
        // The colour expected on the node's own cells only; the rest of the row is checked against
        // 0x70.
        uint8_t node_attr;
    } cases[] = {
        {"pcboard.sys without the users file", [](door_state_t&) {},
         {{1, "1"}, {3, "(38400E) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26"}, {19, "(A)(B)(P)"}, {46, "ALT-H=Help"}}, 0x0B},
        {"pcboard.sys with the users record",
         [](door_state_t& d) {
             // With USERSFILE set the number in the users record is shown, and the flag marks
             // start at column 28 instead of 19 to make room for it. Printer off drops (P) from
             // the end of the marks.
             d.USERSFILE = 1;
             d.user.security = 110;
             d.printer = 0;
         },
         {{1, "1"}, {3, "(38400E) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26  Sec=110"}, {28, "(A)(B)"}, {46, "ALT-H=Help"}}, 0x0B},
        {"gap file: its own security text, no flag marks",
         [](door_state_t& d) {
             // The three flags are still on here, yet no marks are expected: a line file shows
             // only the text held in security_level.
             d.PCB = 0;
             d.GAP = 1;
             d.text_drop_file = 1;
             std::strcpy(d.security_level, "20");
         },
         {{1, "1"}, {3, "(38400E) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26  Sec=20"}, {46, "ALT-H=Help"}}, 0x0B},
        {"callinfo.bbs",
         [](door_state_t& d) {
             d.PCB = 0;
             d.WILDCAT = 1;
             d.text_drop_file = 1;
             std::strcpy(d.security_level, "100");
         },
         {{1, "1"}, {3, "(38400E) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26  Sec=100"}, {46, "ALT-H=Help"}}, 0x0B},
        {"older pcboard.sys: grey node, no security",
         [](door_state_t& d) {
             // PCB12 suppresses the security number even though USERSFILE is set. With the page
             // bell off, (P) closes up behind (A) instead of leaving a gap.
             d.PCB12 = 1;
             d.USERSFILE = 1;
             d.pagebell = 0;
         },
         {{1, "1"}, {3, "(38400E) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26"}, {19, "(A)(P)"}, {46, "ALT-H=Help"}}, 0x70},
        {"local call with no node: one blank cell, columns kept",
         [](door_state_t& d) {
             // With no node the caller text moves to column 2, while the times stay at columns 69
             // and 75.
             d.node[0] = 0;
             std::strcpy(d.baud_rate, "Local");
             d.local = 1;
         },
         {{2, "(Local) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26"}, {19, "(A)(B)(P)"}, {46, "ALT-H=Help"}}, 0x0B},
        {"two-digit node, no error correction",
         [](door_state_t& d) {
             // The caller text starts two columns after the node's last digit, so a node of two
             // digits puts it at column 4. Without error correction the E after the speed goes.
             std::strcpy(d.node, "12");
             d.error_connection = 0;
         },
         {{1, "12"}, {4, "(38400) JOHN PUBLIC - SPRINGFIELD, IL"}, {69, "12:00"}, {75, "11:42"}},
         {{1, "12/22/26"}, {19, "(A)(B)(P)"}, {46, "ALT-H=Help"}}, 0x0B},
    };
    // Every case starts again from this copy, so a flag changed by one layout can't leak into the
    // next.
    const door_state_t base = door_state;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        door_state = base;
        c.set(door_state);
        // A position and colour unlike those of the status rows, so that the checks after the
        // refresh can tell whether both were put back.
        set_r_c(5, 10);
        set_local_attr(0x0E);
        status_due = 1;

        status_refresh();

        std::string want24 = row_of(c.row24);
        const int node_len = int(std::strlen(door_state.node));
        if (node_len == 0) want24[0] = 0;  // the empty node is a NUL cell
        EXPECT_EQ(row(24), want24);
        EXPECT_EQ(row(25), with_progname(c.row25));
        // The node's cells take the case's colour, and the check for 0x70 resumes at node_len + 2.
        // For node "12" that is columns 1 and 2, then 4 to 80; the colour of the blank in column 3
        // is left open.
        for (int col = 1; col <= node_len; ++col) EXPECT_EQ(cell(24, col).attr, c.node_attr) << col;
        for (int col = node_len + 2; col <= 80; ++col) EXPECT_EQ(cell(24, col).attr, 0x70) << col;
        for (int col = 1; col <= 79; ++col) EXPECT_EQ(cell(25, col).attr, 0x70) << col;

        // The caller's window, cursor and colour are as they were.
        EXPECT_EQ(pc::test::cursor_row(), 4);
        // The test machine counts from 0, so column 10 reads back as 9.
        EXPECT_EQ(pc::test::cursor_col(), 9);
        EXPECT_EQ(get_local_attr(), 0x0E);
        // Also counted from 0: 22 is screen row 23, the last one above the two status rows.
        EXPECT_EQ(window_bottom, 22);
        EXPECT_EQ(status_busy, 0);
        EXPECT_EQ(status_due, 0);
        EXPECT_EQ(status_mode, 1);
    }
}

// Either condition alone must stop the drawing: the first case is busy with the display on, the
// second idle with it off.
TEST_F(CallerLines, NotDrawnWhileBusyOrWithTheDisplayOff) {
    const struct {
        const char* name;
        flag busy, display;
    } cases[] = {{"busy", 1, 1}, {"display off", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status_busy = c.busy;
        door_state.display = c.display;
        status_due = 1;
        status_refresh();
        EXPECT_EQ(row(24), std::string(80, ' '));
        EXPECT_EQ(status_due, 0);  // the request is dropped all the same
    }
}

// The first refresh gives the clear something to wipe. The view is then set to 2 by hand to show
// that clearing doesn't go back to view 1.
TEST_F(CallerLines, ClearBlanksBothRowsAndKeepsTheView) {
    status_refresh();
    status_mode = 2;
    status_busy = 0;
    status_due = 1;
    status_clear();
    for (int r = 24; r <= 25; ++r) {
        EXPECT_EQ(row(r), std::string(80, ' ')) << r;
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(cell(r, col).attr, 0x70) << r << "," << col;
    }
    EXPECT_EQ(status_mode, 2);
    // The stored line texts are emptied along with the screen cells.
    EXPECT_STREQ(status_line1, "");
    EXPECT_STREQ(status_line2, "");
    EXPECT_EQ(status_due, 0);
    EXPECT_EQ(window_bottom, 22);
}

struct OtherViews : Console {};

TEST_F(OtherViews, KeyLegend) {
    status_refresh();
    status_next();
    EXPECT_EQ(status_mode, 2);
    EXPECT_EQ(row(24), row_of({{1, "1"}, {3, " Alt ->  N=Next X=DOS H=Com port status"}}));
    EXPECT_EQ(row(25), row_of({{3, " F3=Print F4=PageBell F5=Shell F7=CallAlarm F8=Exit Door F9=Toggle Screen"}}));
    EXPECT_EQ(window_bottom, 22);
}

// The carrier follows baud_rate, but the DTE speed stays 38400 even for a local call. Local also
// outranks the FIFO flag, so the last case shows N/A with fifo_present set, while ErrCorr still
// follows its own flag.
TEST_F(OtherViews, PortStatus) {
    const struct {
        const char* baud;
        flag local, error_connection, fifo;
        const char *errcorr, *uart;
    } cases[] = {
        {"38400", 0, 1, 1, "Yes", "16550A FIFO enabled"},
        {"38400", 0, 0, 0, "No", "8250/16450"},
        {"Local", 1, 0, 0, "No", "N/A"},
        {"Local", 1, 1, 1, "Yes", "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.baud) + " fifo " + std::to_string(c.fifo));
        std::strcpy(door_state.baud_rate, c.baud);
        door_state.local = c.local;
        door_state.error_connection = c.error_connection;
        fifo_present = c.fifo;
        // Set back on each pass, because status_next moves on from the current view and would
        // otherwise leave view 3 for view 1.
        status_mode = 2;
        status_next();
        EXPECT_EQ(status_mode, 3);
        EXPECT_EQ(row(24), row_of({{1, "1"}, {3, " DTE Baud: 38400"}, {20, std::string(" ErrCorr: ") + c.errcorr}}));
        EXPECT_EQ(row(25), row_of({{3, std::string(" Carrier : ") + c.baud}, {20, std::string(" Uart   : ") + c.uart}}));
    }
}

struct SysopFlag : Console {
    // Column 74 is the single cell between the two times, which fill 69 to 73 and 75 to 79.
    static pc::cell flag_cell() { return cell(24, 74); }
};

TEST_F(SysopFlag, StoredLetterShownBlinking) {
    image[8] = 'X';
    status_refresh();
    EXPECT_EQ(flag_cell().ch, 'X');
    // 0xF0 is the row's 0x70 with the top bit, the blink bit, added.
    EXPECT_EQ(flag_cell().attr, 0xF0);
}

// Pressing the stored letter clears it, and pressing the other one replaces it. So X, X, N goes
// from X to blank to N.
TEST_F(SysopFlag, ToggleSequences) {
    const struct {
        const char* name;
        std::vector<int> presses;  // sysop_flag_key indexes: 0 N, 1 X
        uint8_t letter;
    } cases[] = {
        {"N on", {0}, 'N'},
        {"N twice is off again", {0, 0}, ' '},
        {"N then X shows X", {0, 1}, 'X'},
        {"X, X, N", {1, 1, 0}, 'N'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image[8] = ' ';
        status_refresh();
        for (int index : c.presses) status_flag_toggle(index);
        EXPECT_EQ(image[8], c.letter);
        EXPECT_EQ(flag_cell().ch, c.letter);
        EXPECT_EQ(flag_cell().attr, c.letter == ' ' ? 0x70 : 0xF0);
        EXPECT_EQ(status_mode, 1);
        EXPECT_EQ(window_bottom, 22);

        // A later refresh shows what was stored.
        status_refresh();
        EXPECT_EQ(flag_cell().ch, c.letter);
        EXPECT_EQ(image[8], c.letter);
    }
}

TEST_F(SysopFlag, LineDropFileHasNone) {
    door_state.text_drop_file = 1;
    image[8] = 'N';  // raw text of a line file, not a flag
    status_refresh();
    EXPECT_EQ(flag_cell().ch, ' ');
    // The key is ignored as well, so the byte of file text in the image isn't overwritten.
    status_flag_toggle(1);
    EXPECT_EQ(flag_cell().ch, ' ');
    EXPECT_EQ(image[8], 'N');
}

struct CursorRecord : Console {};

// The colour a saved attribute goes back to, seen in the next character the ANSI driver draws.
TEST_F(CursorRecord, RestoreGivesTheAnsiDriverTheSavedColour) {
    const struct {
        int16_t attr;
        uint8_t drawn;
    } cases[] = {
        {7, 0x07},    {12, 0x0C},  {1, 0x01},    {14, 0x0E},  // colour-table entries
        {0x1E, 0x1E}, {0x70, 0x70}, {0x47, 0x47}, {0xCF, 0xCF}, {0x8A, 0x8A}, {0x3B, 0x3B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        // Puts the ANSI driver back to its default colour, so a colour left by the case before
        // can't make this one pass.
        local_puts_dos("\x1b[0m");
        const cursor_record saved{3, 7, c.attr};
        restore_cursor(&saved);
        EXPECT_EQ(pc::test::cursor_row(), 2);
        EXPECT_EQ(pc::test::cursor_col(), 6);
        EXPECT_EQ(get_local_attr(), c.attr);
        // The driver draws with its own current colour, so this character shows whether the
        // restore reached the driver and not just the value get_local_attr returns.
        local_puts_dos("Z");
        EXPECT_EQ(cell(3, 7).ch, 'Z');
        EXPECT_EQ(cell(3, 7).attr, c.drawn);
    }
}

// Saving must also leave the cursor where it was, which the last two checks confirm.
TEST_F(CursorRecord, SaveTakesPositionAndColour) {
    set_r_c(12, 40);
    set_local_attr(0x1F);
    cursor_record saved{};
    save_cursor(&saved);
    EXPECT_EQ(saved.row, 12);
    EXPECT_EQ(saved.col, 40);
    EXPECT_EQ(saved.attr, 0x1F);
    EXPECT_EQ(cursor_row(), 12);
    EXPECT_EQ(cursor_col(), 40);
}

}  // namespace
}  // namespace console_test
