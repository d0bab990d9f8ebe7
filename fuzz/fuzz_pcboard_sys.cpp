// PCBOARD.SYS reader: any file content, any size.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    fuzz::new_door();
    fuzz::write_file("PCBOARD.SYS", data, size);
    // Zero means the file was accepted; a refused one is a normal outcome and skips the checks.
    if (read_pcboard_sys("PCBOARD.SYS", 128) == 0) {
        fuzz::check_text(door_state.fullname);
        fuzz::check_text(door_state.firstname);
        fuzz::check_text(door_state.baud_rate);
        fuzz::check_text(door_state.node);
        fuzz::check_text(door_state.time_logged);
        fuzz::check_text(door_state.event_time);
        start_time_accounts();
        check_time_left();
        settle_time_accounts();
    }
    // Needed after a refused file too: the next new_door overwrites door_state, losing the handle
    // and array pointers this call releases.
    fuzz::close_drop_file();
    return 0;
}
