// CALLINFO.BBS and GAP readers: the first byte picks the layout, the rest is the file.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::machine_once();
    fuzz::new_door();
    door_state.WILDCAT = data[0] & 1;
    fuzz::write_file("DOOR.SYS", data + 1, size - 1);
    if (read_text_drop_file("DOOR.SYS") == 0) {
        auto& d = door_state;
        fuzz::check_text(d.fullname);
        fuzz::check_text(d.firstname);
        fuzz::check_text(d.baud_rate);
        fuzz::check_text(d.aport);
        fuzz::check_text(d.user.city);
        fuzz::check_text(d.user.last_date);
        fuzz::check_text(d.user.expire_date);
        fuzz::check_text(d.protocol);
    }
    fuzz::close_drop_file();
    return 0;
}
