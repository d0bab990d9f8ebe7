// Shared by the kit's own files: the session's hooks and what the waits do for them, and
// the open-run-close that run() and the test board both use. No door includes this.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "door/internal.h"
#include "tolmec/door.hpp"

namespace tolmec::kit {

struct time_warning {
    int at;  // minutes left
    bool warned;
    std::function<void(int)> hook;  // empty: the toolkit's own words
};

struct hooks {
    std::function<void()> hangup;
    bool hangup_told = false;
    std::vector<time_warning> time_warnings;
    std::function<void(int)> minute;
    int minutes_seen = -100000;  // the minutes left at the last wait
    std::function<void()> idle_warning;
    bool idle_warned = false;
    std::function<bool(key)> sysop_key;
    bool chatting = false;
};
hooks& session_hooks();

// The door's name as the program gave it (door_info::name), for its log.
const char*& door_name();

// The door's part of the status rows (its name until set) and the minutes before it.
std::string& status_label();
void show_status_minutes(int minutes_left);

// The sysop's chat with the caller, until the sysop's Esc or the session's end.
void chat();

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
