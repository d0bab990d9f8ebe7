// Shared set-up for the fuzz targets: one test machine for the whole run, a fresh door
// state for every input.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/internal.h"
#include "pc/test/test_machine.h"

namespace fuzz {

// Every input writes a file or two in the machine's directory; on a disk, truncating and
// rewriting one costs milliseconds (the file system flushes it), in memory microseconds.
// Powered off at exit, so the machine's directory goes with the run.
inline void power_on() {
    static bool first = true;
    if (first) {
        first = false;
        std::error_code ec;
        if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", ec))
            setenv("TMPDIR", "/dev/shm", 0);
        std::atexit([] { pc::test::power_off(); });
    }
    pc::test::power_on();
}

inline void machine_once() {
    static bool up = false;
    if (!up) {
        power_on();
        up = true;
    }
}

inline void write_file(const char* name, const uint8_t* data, size_t size) {
    std::ofstream(pc::test::temp_dir() + "/" + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Every reader keeps its file open, its image and the conference list for the door's
// life; here each input is a new door.
inline void close_drop_file() {
    if (door_state.drop_file_handle > 4) {
        pc::regs r;
        r.ax = 0x3E00;
        r.bx = uint16_t(door_state.drop_file_handle);
        pc::intr(0x21, r);
    }
    delete[] door_state.drop_file_image;
    door_state.drop_file_image = nullptr;
    delete[] door_state.conferences;
    door_state.conferences = nullptr;
}

inline void new_door() {
    door_state = door_state_t{};
    pc::reset_screen();
}

// Texts of the door state must stay terminated within their capacity.
template <size_t N>
inline void check_text(const char (&text)[N]) {
    size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    if (n == N) __builtin_trap();
}

}  // namespace fuzz
