// USERS reader: two bytes of record number, one of layout, then the file.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::machine_once();
    fuzz::new_door();
    door_state.user_record = int16_t(data[0] | (data[1] << 8));
    door_state.PCB12 = data[2] & 1;
    fuzz::write_file("USERS", data + 3, size - 3);
    if (read_users_record("USERS", 400, &door_state.user) == 1) {
        fuzz::check_text(door_state.user.name);
        fuzz::check_text(door_state.user.city);
        fuzz::check_text(door_state.user.comment1);
        fuzz::check_text(door_state.user.last_date);
    }
    // The reader keeps its file open; close whatever it took so handles never run out.
    for (uint16_t h = 5; h < 20; ++h) {
        pc::regs r;
        r.ax = 0x3E00;
        r.bx = h;
        pc::intr(0x21, r);
    }
    return 0;
}
