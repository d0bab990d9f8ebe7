// Power on and off, one sequence for every board, and the program's way out.
#include <cstdio>
#include <cstdlib>

#include "pc/core/core_internal.h"
#include "pc/core/the_machine.h"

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
    core::use_terminal(b.terminal);
    core::call_log_power_on();
    b.start();
    core::build_machine(b);
    build_cpu(b);
    install_timer();
    install_keyboard();
    build_video();
    reset_console_driver();
    build_dos();
    build_com_board(b.line);
    b.console_on();
    powered = true;
    sti();
}

void power_off() {
    if (!powered) return;
    powered = false;
    take_down_com_board();
    shutdown_console();
    take_down_dos();
    core::take_down_machine();
}

void power_off_quietly() {
    powered = false;
    take_down_com_board();
    take_down_dos();
    core::take_down_machine();
}

void exit(int status) {
    if (board_exit) board_exit(status);
    power_off();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace pc
