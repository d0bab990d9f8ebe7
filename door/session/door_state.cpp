// The one door state of the program: every toolkit part and the application share it.
#include "door/internal.h"
#include "door/session/screen_size.h"

door_state_t door_state;

void reset_door_state() { door_state = door_state_t{}; }

void reset_toolkit() {
    reset_door_state();
    set_file_buffer(nullptr);
    reset_pcboard_sys();
    reset_text_drop_file();
    reset_output();
    reset_input();
    reset_console();
    reset_uart_driver();
    reset_timing();
    reset_page_fit();
}
