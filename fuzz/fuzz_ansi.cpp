// The console ANSI driver: any bytes draw something or nothing, the cursor stays on the page.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    pc::reset_console_driver();
    pc::reset_screen();
    for (size_t i = 0; i < size; ++i) pc::console_write(data[i]);
    // A complete sequence after the noise must still work: nothing may be left half-read.
    for (const char* p = "\x18\x1b[0m\x1b[2J\x1b[5;10HZ"; *p; ++p) pc::console_write(uint8_t(*p));
    const auto& page = pc::screen();
    if (page.cur_row < 0 || page.cur_row >= page.rows || page.cur_col < 0 || page.cur_col > page.cols) __builtin_trap();
    if (page.cells[4][9].ch != 'Z') __builtin_trap();
    return 0;
}
