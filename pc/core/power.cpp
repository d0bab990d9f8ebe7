// Power on and off, one sequence for every board, and the program's way out.
#include <cstdio>
#include <cstdlib>

#include "pc/core/core_internal.h"

namespace pc {

namespace {

bool powered = false;
bool (*sysop_present)() = nullptr;  // the board's
// The board powered on last: its end for pc::exit.
void (*board_exit)(int status) = nullptr;

}  // namespace

bool sysop_console() { return sysop_present != nullptr && sysop_present(); }

void power_on(const board& b) {
    board_exit = b.exit;
    sysop_present = b.sysop_present;
    core::call_log_power_on();
    b.start();
    install_cpu(b);
    install_pic();
    install_timer();
    install_keyboard();
    install_video();
    install_dos();
    install_uarts(b.line);
    b.console_on();
    powered = true;
    sti();
}

void power_off() {
    if (!powered) return;
    powered = false;
    remove_uarts();
    shutdown_console();
}

void power_off_quietly() {
    powered = false;
    remove_uarts();
}

void exit(int status) {
    if (board_exit) board_exit(status);
    power_off();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace pc
