// Shared by the kit's own files: the session's hooks and what the waits do for them, and
// the open-run-close that run() and the test board both use. No door includes this.
#pragma once

#include <functional>

#include "door/internal.h"
#include "tolmec/door.hpp"

namespace tolmec::kit {

struct hooks {
    std::function<void()> hangup;
    bool hangup_told = false;
    int warn_at = -1;  // minutes; -1: no warning asked for
    bool warned = false;
    std::function<void(int)> time_warning;
    std::function<bool(key)> sysop_key;
};
hooks& session_hooks();

// What every wait of the kit does on each pass: the toolkit's own time and status rules
// (as its waits do), then the door's hooks.
void poll();
// The door's hooks for the toolkit's wait and sysop-key slots.
void on_wait();
int on_sysop_key(uint16_t key);

// The leading digits of a drop-file number (blanks before them skipped); 0 for none.
int drop_number(const char* text);

// A PC extended key by its scan code; key_code::none for one we have no name for.
key_code from_scan(uint8_t scan);
void reset_keys();  // a new session reads no byte the last one left

// Sets the toolkit up as a door's, opens the session from argv, runs `door`, closes.
// The status the program should end with.
int open_run_close(int argc, char** argv, const std::function<int(session&)>& door);

}  // namespace tolmec::kit
