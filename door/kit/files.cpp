// The door's shared files through DOS: a "deny all" open is the lock every node of the
// door respects, a "deny write" open lets readers share, and a node finding the file
// held waits its turn.
#include <string>

#include "door/dos_file.h"
#include "door/kit/kit.h"

namespace tolmec {

namespace {

constexpr uint8_t read_deny_write = 0x20, read_write_deny_all = 0x12, read_deny_none = 0x40;
constexpr uint16_t dos_file_not_found = 2, dos_access_denied = 5, dos_sharing_violation = 32, dos_file_exists = 80;
constexpr int lock_wait_ms = 5000, lock_retry_ms = 10;
constexpr uint16_t chunk = 16384;

struct opened {
    int16_t handle = -1;
    uint16_t error = 0;
};

opened dos_call(uint16_t ax, const std::string& name) {
    pc::regs r;
    r.ax = ax;
    r.ptr = const_cast<char*>(name.c_str());
    pc::intr(0x21, r);
    if (r.carry()) return {-1, r.ax};
    return {int16_t(r.ax), 0};
}

// Opens `name` in `mode`, waiting while another node holds it; `create` makes a missing
// file first (5Bh, so two nodes making it at once make one file).
int16_t open_waiting(const std::string& name, uint8_t mode, bool create) {
    for (int waited = 0;;) {
        const opened o = dos_call(uint16_t(0x3D00 | mode), name);
        if (o.handle >= 0) return o.handle;
        if (o.error == dos_file_not_found && create) {
            const opened made = dos_call(0x5B00, name);
            if (made.handle >= 0) dos_close(made.handle);
            else if (made.error != dos_file_exists) return -1;
            continue;
        }
        if (o.error != dos_sharing_violation || waited >= lock_wait_ms) return -1;
        delay(lock_retry_ms);
        waited += lock_retry_ms;
    }
}

bool write_all(int16_t handle, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const uint16_t n = uint16_t(std::min<size_t>(chunk, bytes.size() - at));
        if (!write_block(handle, bytes.data() + at, n)) return false;
    }
    return true;
}

bool seek_to_end(int16_t handle) {
    pc::regs r;
    r.ax = 0x4202;
    r.bx = uint16_t(handle);
    pc::intr(0x21, r);
    return !r.carry();
}

// A write of nothing: DOS cuts the file where the handle stands.
bool cut_here(int16_t handle) {
    pc::regs r;
    r.ax = 0x4000;
    r.bx = uint16_t(handle);
    r.cx = 0;
    pc::intr(0x21, r);
    return !r.carry();
}

}  // namespace

std::optional<std::string> door_files::read(std::string_view name) const {
    const int16_t h = open_waiting(std::string(name), read_deny_write, false);
    if (h < 0) return std::nullopt;
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        const uint16_t got = read_block(h, buffer.data(), chunk);
        out.append(buffer, 0, got);
        if (got < chunk) break;
    }
    dos_close(h);
    return out;
}

bool door_files::write(std::string_view name, std::string_view bytes) const {
    const int16_t h = open_waiting(std::string(name), read_write_deny_all, true);
    if (h < 0) return false;
    const bool ok = write_all(h, bytes) && cut_here(h);
    dos_close(h);
    return ok;
}

bool door_files::append(std::string_view name, std::string_view bytes) const {
    const int16_t h = open_waiting(std::string(name), read_write_deny_all, true);
    if (h < 0) return false;
    const bool ok = seek_to_end(h) && write_all(h, bytes);
    dos_close(h);
    return ok;
}

bool door_files::exists(std::string_view name) const {
    const opened o = dos_call(uint16_t(0x3D00 | read_deny_none), std::string(name));
    if (o.handle >= 0) dos_close(o.handle);
    return o.handle >= 0 || o.error == dos_sharing_violation;
}

std::string door_files::scratch_dir() const {
    const std::string dir = "NODE" + std::to_string(kit::drop_number(door_state.node));
    const opened made = dos_call(0x3900, dir);
    if (made.error == 0) return dir;
    // There already: as a directory it opens as no file (access denied), as a file it opens.
    const opened as_file = dos_call(uint16_t(0x3D00 | read_deny_none), dir);
    if (as_file.handle >= 0) dos_close(as_file.handle);
    return made.error == dos_access_denied && as_file.error == dos_access_denied ? dir : std::string();
}

}  // namespace tolmec
