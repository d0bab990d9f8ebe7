// The logs: the door's record of a call, one line appended to TOLMEC_LOG, and the lines a
// door writes into the log of its own that TOLMEC_DOOR_LOG names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/core/core_internal.h"

namespace pc {

namespace {

// Many calls in one process still tell a log's failure once.
bool call_log_failure_told = false, door_log_failure_told = false;
// Whether a host signal had come when the program settled the call's end; unset until then.
enum class settled { not_yet, without_signal, by_signal } end_settled = settled::not_yet;

std::string iso_time(const call_time& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Tabs part the fields, so a value may hold blanks; a control byte or a backslash in
// it is escaped, so no value ever breaks the line or forges a field.
std::string field(const char* key, const std::string& value) {
    std::string out = std::string("\t") + key + "=";
    for (const char ch : value) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A negative port: the call never came as far as a line.
std::string line_of(int com) { return com < 0 ? "" : com < 1 || com > 4 ? "local" : com_line_setting(com); }

// The door says "carrier lost" for a line that never opened; the sysop needs to know it
// was the setting or the host, not the caller.
// A signal after the program settled its end (a BBS that signals as soon as the line goes
// quiet) is not why the call ended.
const char* reason_of(const call_record& call, const com_line_state& line) {
    const bool signalled =
        end_settled == settled::not_yet ? host_signalled() : end_settled == settled::by_signal;
    if (signalled) return "signal";
    if (line.failed) return "line error";
    return call.reason ? call.reason : "";
}

std::string record_line(const call_record& call) {
    const com_line_state com = com_line_state_of(call.com);
    std::string line = "start=" + iso_time(call.start);
    line += field("end", iso_time(call.end));
    line += field("node", trimmed(call.node));
    line += field("caller", trimmed(call.caller));
    line += field("drop", call.drop_file ? call.drop_file : "");
    line += field("line", line_of(call.com));
    line += field("minutes", std::to_string(call.minutes));
    line += field("reason", reason_of(call, com));
    line += field("status", std::to_string(call.status));
    line += field("charset", com.charset);
    line += field("error", call.error ? call.error : "");
    return line + "\n";
}

// A whole line in one write, or none of it and the reason: a write cut short is taken
// back, so the next call's line never starts inside a fragment of this one.
std::string append(const char* path, const std::string& line) {
    // Non-blocking, so a FIFO with no reader can't hold the door's end.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return errno == ENXIO ? "not a regular file" : std::strerror(errno);  // a FIFO with no reader
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n < 0) {
            why = std::strerror(errno);
        } else if (size_t(n) != line.size()) {
            // A full disk or a file size limit. O_APPEND left the offset just past our bytes.
            why = "no room for the whole line";
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end < n || ::ftruncate(fd, end - n) != 0) why += ", and a piece of it is left";
        }
    }
    ::close(fd);
    return why;
}

// The line into the file the setting names, when it names one.
void append_to(const char* setting, const std::string& line, bool& failure_told) {
    const char* path = std::getenv(setting);
    if (!path || !*path) return;
    const std::string why = append(path, line);
    if (why.empty() || failure_told) return;
    failure_told = true;
    core::terminal->tell_at_end(setting_origin(setting) + "=" + path + ": cannot write: " + why);
}

}  // namespace

void core::call_log_power_on() { end_settled = settled::not_yet; }

void call_end_settled() {
    if (end_settled == settled::not_yet) end_settled = host_signalled() ? settled::by_signal : settled::without_signal;
}

void log_call(const call_record& call) { append_to("TOLMEC_LOG", record_line(call), call_log_failure_told); }

void log_door_line(const call_time& at, const char* node, const char* door, const char* text) {
    std::string line = "time=" + iso_time(at);
    line += field("node", trimmed(node));
    line += field("door", door ? door : "");
    line += field("text", text ? text : "");
    append_to("TOLMEC_DOOR_LOG", line + "\n", door_log_failure_told);
}

}  // namespace pc
