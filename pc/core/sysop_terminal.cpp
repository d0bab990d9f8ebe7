// The sysop's terminal as the machine reaches it: the board's, set at power on, and the
// reports pc/ writes to the page through the console device for the sysop to see.
#include "pc/core/core_internal.h"

namespace pc {

namespace {

// A board without a terminal: nobody sees the page.
const sysop_terminal no_terminal = {
    .service = [] {},
    .headless = [] { return true; },
    .choose = [] {},
    .suspend = [] {},
    .resume = [] {},
    .reporting = [](const std::string&) {},
    .reported = [] {},
    .shut_down = [] {},
    .tell_at_end = [](const std::string&) {},
};

}  // namespace

const sysop_terminal* core::terminal = &no_terminal;

void core::use_terminal(const sysop_terminal* t) { terminal = t ? t : &no_terminal; }

bool console_headless() { return core::terminal->headless(); }
void console_suspend() { core::terminal->suspend(); }
void console_resume() { core::terminal->resume(); }
void shutdown_console() { core::terminal->shut_down(); }

void report(const std::string& text) {
    core::terminal->reporting(text);
    uint8_t prev = 0;
    for (const char ch : text) {
        const uint8_t b = uint8_t(ch);
        if (b == '\n' && prev != '\r') console_write('\r');
        console_write(b);
        prev = b;
    }
    if (text.empty() || text.back() != '\n') {
        console_write('\r');
        console_write('\n');
    }
    core::terminal->reported();
}

}  // namespace pc
