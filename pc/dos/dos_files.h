// Inside the DOS emulation: how the INT 21h dispatcher (dos.cpp) meets the file layer
// (dos_files.cpp). Nothing outside those two files includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace pc::dos {

// DOS error codes, returned in AX with carry set.
enum error : uint16_t {
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    invalid_access_code = 12,
    seek_error = 25,
    sharing_violation = 32,
    file_exists = 80,
};

inline void fail(regs& r, uint16_t code) {
    r.ax = code;
    r.flags |= flag_cf;
}

// A DOS name as a host path: drive letter dropped, `\` and `/` both separators, every
// component taken as written when it exists, else matched case-insensitively in its
// directory; two or more such matches are refused (reported, file or path not found).
// A last component that matches nothing is kept as written, for a file about to be created.
struct host_path {
    std::string path;
    uint16_t error = 0;  // path_not_found or file_not_found when the name cannot be mapped
};
host_path resolve(std::string_view dos_name);

// Functions 39h, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h and 5Bh: directories and the handle table.
void file_service(regs& r);

}  // namespace pc::dos
