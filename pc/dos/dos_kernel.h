// DOS as the machine loads it, a device whose constructor is its reset: the handle table
// and its files (dos_files.cpp), 06h's half-read key, the last program's return code and
// the output hook the program declared (dos.cpp). Power on builds it, power off takes it
// down and so closes every file the program left open.
#pragma once

#include <array>
#include <new>
#include <string>

#include "pc/pc.h"

namespace pc::dos {

constexpr int max_handles = 20;

enum class device : uint8_t { closed, console, null, file };

struct handle {
    device dev = device::closed;
    int fd = -1;
    bool can_read = false, can_write = false;
    std::string path;  // on the host, for the reports
};

// Handles 0-4 on their devices and the rest closed; taken down, every file closed (and
// unlocked).
struct file_table {
    file_table();
    ~file_table();
    file_table(const file_table&) = delete;
    file_table& operator=(const file_table&) = delete;

    std::array<handle, max_handles> handles;
    std::string last_error;  // the host's words for the last failure (pc::host_file_error)
};

struct kernel {
    file_table files;
    uint8_t pending_scan = 0;  // 06h hands out an extended key as 0, then its scan code
    uint16_t last_return_code = 0;
    dos_output_hook declared_output{};
};

// At a fixed address, so reaching it costs what a global would.
alignas(kernel) inline unsigned char kernel_slot[sizeof(kernel)];
inline bool kernel_built = false;
inline kernel& the_kernel() { return *std::launder(reinterpret_cast<kernel*>(kernel_slot)); }

}  // namespace pc::dos
