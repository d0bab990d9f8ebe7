// Paged display of a text or ANSI file to the caller and the sysop's screen.
#include "door/dos_file.h"

namespace {

constexpr uint16_t block_size = 2000;
constexpr int piece_size = 254;
constexpr int line_width = 82;  // this many bytes without a line end count as a line

// Used only when the door was never opened and so gave us no buffer.
char spare_buffer[2048];

// One piece to both sides; a long file must not look like an idle caller.
void flush(char* piece, int& staged) {
    piece[staged] = 0;
    s_putstd(piece);
    staged = 0;
    reset_inactivity();
}

// The display proper; the caller tidies up on every way out.
int show(const char* name) {
    newline();
    bool paging = true;
    if (get_nextpar() && door_state.par[0] == 'N' && door_state.par[1] == 'S') paging = false;

    // Read access, deny none: a menu that is read-only or open elsewhere still shows.
    const int16_t handle = dos_open(name, 0x40);
    if (handle < 0) {
        if (door_state.error_msg11[0] == 0) {
            s_putv("\a\r\n", "ERROR: Unable to open: ", name, nullptr);
            return 0;
        }
        s_putv(door_state.error_msg11, nullptr);
        return 1;
    }

    char* buffer = get_file_buffer();
    if (!buffer) buffer = spare_buffer;
    char piece[piece_size + 1];
    int staged = 0;
    int lines = 0;
    int column = 0;
    uint8_t page = page_length_now(door_state.page_length);  // each page fits the screen as it is then

    for (;;) {
        const uint16_t got = read_block(handle, buffer, block_size);
        if (got == 0) break;
        for (uint16_t i = 0; i < got; ++i) {
            if (check_abort()) door_state.output_aborted = 1;
            if (door_state.DUMP_USER || door_state.output_aborted) {
                dos_close(handle);
                return 0;
            }

            uint8_t b = uint8_t(buffer[i]);
            if (b == 9) b = ' ';
            // A NUL cannot travel inside a piece; it would cut off the bytes behind it.
            if (b != 0) piece[staged++] = char(b);

            ++column;
            if (b == 10) {
                ++lines;
                column = 0;
            }
            if (column >= line_width) {
                ++lines;
                column = 0;
            }

            const bool page_full = paging && page != 0 && lines >= page;
            const bool block_end = i + 1 == got;
            if (!page_full && !block_end && staged < piece_size) continue;

            if (staged > 0) flush(piece, staged);
            if (page_full) {
                const int answer = nomore();
                lines = 0;
                page = page_length_now(door_state.page_length);
                if (answer == more_nonstop) paging = false;
                if (answer == more_no) {
                    dos_close(handle);
                    return 0;
                }
                check_time_left();
            } else if (page == 0 && !block_end) {
                // Nothing to pace by: straight on to the next byte.
            } else {
                status_due = 0;
                check_time_left();
            }
        }
    }
    dos_close(handle);
    return 0;
}

}  // namespace

int display_file(const char* name) {
    const int result = show(name);
    door_state.cmdline[0] = 0;
    door_state.output_aborted = 0;
    return result;
}
