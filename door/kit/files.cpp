// The door's shared files through DOS: a "deny all" open is the lock every node of the
// door respects, a "deny write" open lets readers share, and a node finding the file
// held sleeps a moment (the BIOS wait) and tries again, until the wait is up.
#include <algorithm>
#include <string>
#include <utility>

#include "door/dos_file.h"
#include "door/kit/kit.h"

namespace tolmec {

namespace {

constexpr uint8_t read_deny_write = 0x20, read_write_deny_all = 0x12, read_deny_none = 0x40;
constexpr uint16_t dos_file_not_found = 2, dos_path_not_found = 3, dos_access_denied = 5,
                   dos_sharing_violation = 32, dos_file_exists = 80;
// The wait goes by the host's clock: another node's hold takes real time, whatever pace
// this door's own clock is set to run at.
constexpr uint32_t lock_wait_ms = 5000;
constexpr uint32_t lock_retry_us = 10000;
constexpr int create_tries = 3;  // a file made and gone again at once, over and over, is a fault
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

file_status status_of(uint16_t dos_error) {
    switch (dos_error) {
        case 0: return file_status::ok;
        case dos_file_not_found:
        case dos_path_not_found: return file_status::missing;
        case dos_sharing_violation: return file_status::busy;
        default: return file_status::failed;
    }
}

// INT 15h 86h: the machine sleeps, where a counted delay would keep the host's CPU busy
// for the whole of the wait.
void sleep_between_tries() {
    pc::regs r;
    r.ax = 0x8600;
    r.cx = uint16_t(lock_retry_us >> 16);
    r.dx = uint16_t(lock_retry_us);
    pc::intr(0x15, r);
}

struct taken {
    int16_t handle = -1;
    file_status status = file_status::failed;
};

// Opens `name` in `mode`, waiting while another node holds it; `create` makes a missing
// file first (5Bh, so two nodes making it at once make one file).
taken open_waiting(const std::string& name, uint8_t mode, bool create) {
    const uint32_t start = pc::host_ms();
    for (int created = 0;;) {
        const opened o = dos_call(uint16_t(0x3D00 | mode), name);
        if (o.handle >= 0) return {o.handle, file_status::ok};
        if (o.error == dos_file_not_found && create) {
            if (++created > create_tries) return {};
            const opened made = dos_call(0x5B00, name);
            if (made.handle >= 0) dos_close(made.handle);
            else if (made.error != dos_file_exists) return {};  // where no file can be made
            continue;
        }
        if (o.error != dos_sharing_violation) return {-1, status_of(o.error)};
        if (pc::host_ms() - start >= lock_wait_ms) return {-1, file_status::busy};
        sleep_between_tries();
    }
}

bool seek(int16_t handle, uint8_t from) {
    pc::regs r;
    r.ax = uint16_t(0x4200 | from);
    r.bx = uint16_t(handle);
    pc::intr(0x21, r);
    return !r.carry();
}
constexpr uint8_t from_start = 0, from_end = 2;

read_result read_all(int16_t handle) {
    if (!seek(handle, from_start)) return {};
    read_result out{file_status::ok, {}};
    std::string buffer(chunk, '\0');
    for (;;) {
        pc::regs r;
        r.ax = 0x3F00;
        r.bx = uint16_t(handle);
        r.cx = chunk;
        r.ptr = buffer.data();
        pc::intr(0x21, r);
        if (r.carry()) return {};
        if (r.ax == 0) return out;
        out.bytes.append(buffer, 0, r.ax);
    }
}

bool write_all(int16_t handle, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const uint16_t n = uint16_t(std::min<size_t>(chunk, bytes.size() - at));
        if (!write_block(handle, bytes.data() + at, n)) return false;
    }
    return true;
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

file_status done(bool ok) { return ok ? file_status::ok : file_status::failed; }

}  // namespace

// ---- file_lock --------------------------------------------------------------------------------

file_lock::file_lock(file_lock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), status_(std::exchange(other.status_, file_status::failed)) {}

file_lock& file_lock::operator=(file_lock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        status_ = std::exchange(other.status_, file_status::failed);
    }
    return *this;
}

file_lock::~file_lock() { release(); }

void file_lock::release() {
    if (handle_ >= 0) dos_close(int16_t(handle_));
    handle_ = -1;
    status_ = file_status::failed;
}

read_result file_lock::read() const {
    if (!*this) return {status_, {}};
    return read_all(int16_t(handle_));
}

file_status file_lock::write(std::string_view bytes) {
    if (!*this) return status_;
    const auto h = int16_t(handle_);
    return done(seek(h, from_start) && write_all(h, bytes) && cut_here(h));
}

file_status file_lock::append(std::string_view bytes) {
    if (!*this) return status_;
    const auto h = int16_t(handle_);
    return done(seek(h, from_end) && write_all(h, bytes));
}

// ---- door_files -------------------------------------------------------------------------------

read_result door_files::load(std::string_view name) const {
    const taken t = open_waiting(std::string(name), read_deny_write, false);
    if (t.handle < 0) return {t.status, {}};
    read_result out = read_all(t.handle);
    dos_close(t.handle);
    return out;
}

std::optional<std::string> door_files::read(std::string_view name) const {
    read_result r = load(name);
    if (!r.ok()) return std::nullopt;
    return std::move(r.bytes);
}

file_lock door_files::lock(std::string_view name) const {
    const taken t = open_waiting(std::string(name), read_write_deny_all, true);
    return {t.handle, t.status};
}

bool door_files::write(std::string_view name, std::string_view bytes) const {
    return lock(name).write(bytes) == file_status::ok;
}

bool door_files::append(std::string_view name, std::string_view bytes) const {
    return lock(name).append(bytes) == file_status::ok;
}

file_status door_files::update(std::string_view name, const std::function<void(std::string&)>& change) const {
    file_lock held = lock(name);
    const read_result before = held.read();
    if (!before.ok()) return before.status;
    std::string bytes = before.bytes;
    if (change) change(bytes);
    return bytes == before.bytes ? file_status::ok : held.write(bytes);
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
