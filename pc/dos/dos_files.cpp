// The DOS file layer on POSIX files: the handle table, DOS names on a case-sensitive
// file system, and the sharing modes as flock() locks, so "deny all" keeps every other
// program (a BBS, a second door) out for as long as the file is open.
#include "pc/dos/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/dos/dos_kernel.h"
#include "pc/machine.h"

namespace pc::dos {

namespace {

// ---- names ------------------------------------------------------------------------------

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The entries of `dir` that match `name` ignoring case, in byte order (so nothing
// depends on readdir's order).
std::vector<std::string> entries_like(const std::string& dir, const std::string& name) {
    std::vector<std::string> matches;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return matches;
    while (const dirent* e = ::readdir(d))
        if (same_name_ignoring_case(e->d_name, name)) matches.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(matches.begin(), matches.end());
    return matches;
}

enum class lookup_result { found, none, ambiguous };
struct entry {
    lookup_result result;
    std::string name;
};

// The entry of `dir` that `name` means: itself if it exists as written, else the one
// entry that matches it ignoring case. Two or more such entries (`pcboard.sys` and a
// planted `PCBOARD.SYS`) mean none: which file a caller gets must not be up to whoever
// can write in the directory.
entry find_entry(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return {lookup_result::found, name};
    const std::vector<std::string> matches = entries_like(dir, name);
    if (matches.empty()) return {lookup_result::none, name};
    if (matches.size() == 1) return {lookup_result::found, matches.front()};
    std::string prefix = dir == "." ? "" : dir == "/" ? "/" : dir + "/";
    if (prefix.starts_with("./")) prefix.erase(0, 2);
    std::string text = "Not opened: " + prefix + name + " could be ";
    for (size_t i = 0; i < matches.size(); ++i) text += (i ? " or " : "") + prefix + matches[i];
    report(text);
    return {lookup_result::ambiguous, name};
}

// ---- handles ----------------------------------------------------------------------------

std::array<handle, max_handles>& handles() { return the_kernel().files.handles; }
std::string& last_error() { return the_kernel().files.last_error; }

handle* lookup(uint16_t h) {
    if (h >= max_handles || handles()[h].dev == device::closed) return nullptr;
    return &handles()[h];
}

int free_handle() {
    for (int h = 0; h < max_handles; ++h)
        if (handles()[h].dev == device::closed) return h;
    return -1;
}

uint16_t error_from_errno(int e) {
    switch (e) {
        case ENOENT:
        case ENXIO: return file_not_found;  // ENXIO: a FIFO with no reader, opened to write
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return path_not_found;
        case EMFILE:
        case ENFILE: return too_many_open_files;
        case EWOULDBLOCK: return sharing_violation;
        case EEXIST: return file_exists;
        default: return access_denied;
    }
}

// Opens the mapped file, refuses all but plain files and takes the lock its sharing mode
// asks for, never waiting for it.
// Returns the handle number or fails `r`.
void open_into_table(regs& r, const char* name, int flags, mode_t mode, bool exclusive, bool truncate, bool can_read,
                     bool can_write) {
    const int h = free_handle();
    if (h < 0) return fail(r, too_many_open_files);
    const host_path p = resolve(name ? name : "");
    if (p.error) {
        last_error() = std::strerror(ENOENT);
        return fail(r, p.error);
    }
    // Without O_NONBLOCK a FIFO or a serial device planted under the name would hold us
    // in open() or the first read, out of reach of every signal but SIGKILL.
    const int fd = ::open(p.path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) {
        last_error() = std::strerror(errno);
        return fail(r, error_from_errno(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Only plain files are files here; anything else reads as missing (a directory,
        // as on DOS, as access denied).
        last_error() = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return fail(r, S_ISDIR(st.st_mode) ? access_denied : file_not_found);
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        last_error() = e == EWOULDBLOCK ? "held by another program" : std::strerror(e);
        return fail(r, e == EWOULDBLOCK ? sharing_violation : access_denied);
    }
    // Only now that the lock is ours may a create empty the file.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        last_error() = std::strerror(e);
        return fail(r, error_from_errno(e));
    }
    handles()[h] = handle{device::file, fd, can_read, can_write, p.path};
    r.ax = uint16_t(h);
}

// 3Dh: AL = access (0 read, 1 write, 2 both) | sharing mode in bits 4-6.
void open_file(regs& r) {
    const uint8_t access = r.al() & 0x07, sharing = (r.al() >> 4) & 0x07;
    static constexpr int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (access > 2 || sharing > 4) return fail(r, invalid_access_code);
    const bool deny_all = sharing == 1;
    open_into_table(r, static_cast<const char*>(r.ptr), access_flags[access], 0, deny_all, false, access != 1,
                    access != 0);
}

// 3Ch and 5Bh: CX = attribute; only read-only means something here. False when the
// attribute asks for what no file can be.
bool create_mode(regs& r, mode_t& mode) {
    constexpr uint16_t attr_read_only = 0x01, attr_volume = 0x08, attr_directory = 0x10;
    if (r.cx & (attr_volume | attr_directory)) {
        fail(r, access_denied);
        return false;
    }
    mode = (r.cx & attr_read_only) ? 0444 : 0666;
    return true;
}

void create_file(regs& r) {
    mode_t mode;
    if (create_mode(r, mode))
        open_into_table(r, static_cast<const char*>(r.ptr), O_RDWR | O_CREAT, mode, false, true, true, true);
}

// 5Bh: as 3Ch, but refused with "file exists" when the name is taken, so of two programs
// creating one file at once exactly one succeeds.
void create_new_file(regs& r) {
    mode_t mode;
    if (create_mode(r, mode))
        open_into_table(r, static_cast<const char*>(r.ptr), O_RDWR | O_CREAT | O_EXCL, mode, false, false, true, true);
}

// 39h: DS:DX = the new directory's name.
void make_directory(regs& r) {
    const host_path p = resolve(static_cast<const char*>(r.ptr) ? static_cast<const char*>(r.ptr) : "");
    if (p.error) return fail(r, path_not_found);
    if (::mkdir(p.path.c_str(), 0777) != 0) return fail(r, errno == ENOENT ? uint16_t(path_not_found) : uint16_t(access_denied));
}

void close_handle(regs& r) {
    handle* h = lookup(r.bx);
    if (!h) return fail(r, invalid_handle);
    if (h->dev == device::file) ::close(h->fd);  // drops the lock with it
    *h = handle{};
}

void read_handle(regs& r) {
    handle* h = lookup(r.bx);
    if (!h) return fail(r, invalid_handle);
    if (h->dev != device::file) {
        r.ax = 0;  // the console gives no input through DOS here; programs use INT 16h
        return;
    }
    if (!h->can_read) return fail(r, access_denied);
    if (r.cx == 0) {
        r.ax = 0;
        return;
    }
    if (!r.ptr) return fail(r, access_denied);
    ssize_t n;
    do n = ::read(h->fd, r.ptr, r.cx);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        last_error() = std::strerror(errno);
        return fail(r, access_denied);
    }
    r.ax = uint16_t(n);
}

void write_handle(regs& r) {
    handle* h = lookup(r.bx);
    if (!h) return fail(r, invalid_handle);
    const auto* bytes = static_cast<const uint8_t*>(r.ptr);
    const uint16_t count = r.cx;
    if (count == 0 && h->dev == device::file) {
        // As on DOS: writing nothing cuts the file (or stretches it) to the current position.
        if (!h->can_write) return fail(r, access_denied);
        const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(h->fd, at) != 0) return fail(r, access_denied);
        r.ax = 0;
        return;
    }
    if (count == 0 || h->dev == device::null) {
        r.ax = count;
        return;
    }
    if (h->dev == device::console) {
        if (!bytes) return fail(r, access_denied);
        for (uint16_t i = 0; i < count; ++i) console_write(bytes[i]);
        r.ax = count;
        return;
    }
    if (!h->can_write || !bytes) return fail(r, access_denied);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(h->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // DOS has no code for most of what the host can say (a file size limit, a
            // quota, an I/O error): the sysop learns it here, the program sees the failure.
            last_error() = std::strerror(errno);
            report(h->path + ": cannot write: " + last_error());
        }
        if (n <= 0) break;
        done += size_t(n);
    }
    if (done == 0) return fail(r, access_denied);
    r.ax = uint16_t(done);  // a full disk shows as a short count, as on DOS
}

// 42h: AL = origin (0 start, 1 current, 2 end), CX:DX = signed offset; DX:AX = new position.
void seek_handle(regs& r) {
    handle* h = lookup(r.bx);
    if (!h) return fail(r, invalid_handle);
    if (r.al() > 2) return fail(r, invalid_function);
    if (h->dev != device::file) {
        r.ax = r.dx = 0;  // devices have no position
        return;
    }
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const auto offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
    // A position before the start of the file is refused, not wrapped round.
    const off_t pos = ::lseek(h->fd, offset, whence[r.al()]);
    if (pos < 0) return fail(r, seek_error);
    r.ax = uint16_t(pos);
    r.dx = uint16_t(uint64_t(pos) >> 16);
}

}  // namespace

host_path resolve(std::string_view name) {
    std::string s(name);
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) s.erase(0, 2);
    for (char& c : s)
        if (c == '\\') c = '/';

    std::vector<std::string> parts;
    for (size_t at = 0; at <= s.size();) {
        const size_t end = std::min(s.find('/', at), s.size());
        if (end > at) parts.emplace_back(s.substr(at, end - at));
        at = end + 1;
    }
    if (parts.empty()) return {"", s.empty() ? uint16_t(file_not_found) : uint16_t(access_denied)};

    const bool absolute = s[0] == '/';
    std::string dir = absolute ? "" : ".";
    std::string out = absolute ? "" : ".";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string& part = parts[i];
        // Wildcards name no single file.
        if (part.find_first_of("*?") != std::string::npos)
            return {"", last ? uint16_t(file_not_found) : uint16_t(path_not_found)};
        const entry e = part == "." || part == ".." ? entry{lookup_result::found, part}
                                                    : find_entry(dir.empty() ? "/" : dir, part);
        if (e.result == lookup_result::ambiguous || (e.result == lookup_result::none && !last))
            return {"", last ? uint16_t(file_not_found) : uint16_t(path_not_found)};
        out += "/" + e.name;
        dir = out;
    }
    if (!absolute) out.erase(0, 2);  // "./name" reads better as "name" in errors and tests
    return {out, 0};
}

void file_service(regs& r) {
    last_error().clear();
    switch (r.ah()) {
        case 0x39: return make_directory(r);
        case 0x3C: return create_file(r);
        case 0x3D: return open_file(r);
        case 0x3E: return close_handle(r);
        case 0x3F: return read_handle(r);
        case 0x40: return write_handle(r);
        case 0x42: return seek_handle(r);
        case 0x5B: return create_new_file(r);
        default: return fail(r, invalid_function);
    }
}

// Handles 0-4 are stdin, stdout, stderr, stdaux and stdprn.
file_table::file_table() {
    handles[0] = handle{device::console, -1, true, true};
    handles[1] = handle{device::console, -1, true, true};
    handles[2] = handle{device::console, -1, true, true};
    handles[3] = handle{device::null, -1, true, true};  // no serial port stands behind AUX
    handles[4] = handle{device::null, -1, true, true};  // nor a printer behind PRN
}

file_table::~file_table() {
    for (handle& h : handles)
        if (h.dev == device::file) ::close(h.fd);
}

}  // namespace pc::dos

namespace pc {
const char* host_file_error() { return dos::kernel_built ? dos::last_error().c_str() : ""; }
}  // namespace pc
