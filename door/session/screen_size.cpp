// The caller's screen size and the page length fitted to it.
#include "door/session/screen_size.h"

#include "door/internal.h"

namespace {

// What fit_page_length started from and gave: a page length the door still holds as it was
// fitted follows the caller's screen up to the drop file's; one the door set is its own cap.
int asked_page_length = -1;
int fitted_page_length = -1;
bool page_length_forced = false;

}  // namespace

bool caller_screen_size(int& rows, int& cols) {
    if (door_state.local == 1 || port_open == 0) return false;
    return pc::line_screen_size(uart_base, rows, cols);
}

uint8_t page_length_for_screen(uint8_t given, int rows) {
    const int fits = rows - 1;
    if (given == 0 || given <= fits) return given;
    return uint8_t(fits < 1 ? 1 : fits);  // a tiny screen still pauses, a line at a time
}

bool page_length_setting(int& forced) {
    forced = -1;
    const char* value = pc::getenv("TOLMEC_PAGE_LENGTH");
    if (value == nullptr || value[0] == '\0') return true;  // set but empty counts as unset
    int n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9' && n <= 255; ++p) n = n * 10 + (*p - '0');
    if (*p == '\0' && n <= 255) {
        forced = n;
        return true;
    }
    local_puts("\a\r\n");
    local_puts(pc::setting_as_given("TOLMEC_PAGE_LENGTH"));  // the option's name when it gave the value
    local_puts(": the page length must be a number from 0 to 255 (0: no pauses)");
    return false;
}

void fit_page_length(int forced) {
    auto& ds = door_state;
    page_length_forced = forced >= 0;
    asked_page_length = ds.page_length;
    if (forced >= 0) {
        ds.page_length = uint8_t(forced);
    } else {
        int rows = 0, cols = 0;
        if (!caller_screen_size(rows, cols)) rows = assumed_screen_rows;
        ds.page_length = page_length_for_screen(ds.page_length, rows);
    }
    fitted_page_length = ds.page_length;
}

void reset_page_fit() {
    asked_page_length = fitted_page_length = -1;
    page_length_forced = false;
}

uint8_t page_length_now(uint8_t held) {
    int rows = 0, cols = 0;
    if (held == 0 || page_length_forced || !caller_screen_size(rows, cols)) return held;
    const uint8_t cap = held == fitted_page_length && asked_page_length >= 0 ? uint8_t(asked_page_length) : held;
    return page_length_for_screen(cap, rows);
}
