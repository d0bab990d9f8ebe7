// The end-to-end harness: temporary folders, the door on a socket pair or a pty, tmux panes.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs a program under test in one of two ways and lets a test play the person in front of it. A
// door_run forks the program with a socket pair as its caller line; each wait on it goes through
// pump, which gathers caller bytes and standard error into buffers that read_until searches from a
// moving mark. A tmux_run starts the program in a detached tmux pane and polls captured screens
// and a status file. Around them stand temporary folders, a pty and builders for drop files.
// Destructors kill and clean up, so a test can stop anywhere.
extern char** environ;

namespace e2e {
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The child's environment: ours, with `changes` replacing or adding names.
std::vector<std::string> child_environment(const env_list& changes) {
    // Inherited entries whose name appears in the changes are left out first, so no name ends up
    // in the list twice with two values.
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& c : changes) replaced = replaced || c.first == name;
        if (!replaced) out.push_back(entry);
    }
    // A later change of the same name wins over an earlier one (a test's over a default).
    for (size_t i = 0; i < changes.size(); ++i) {
        // With A=1 followed by A=2, the first finds a later A and is skipped, and only A=2 is
        // added.
        bool later = false;
        for (size_t j = i + 1; j < changes.size(); ++j) later = later || changes[j].first == changes[i].first;
        if (!later) out.push_back(changes[i].first + "=" + changes[i].second);
    }
    return out;
}

}  // namespace

// The pointers also go stale if the vector grows afterwards, because short strings may keep their
// text inside the string object itself.
std::vector<char*> exec_list(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

pty::pty() {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // the master out of programs the tests start.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "posix_openpt: " << std::strerror(errno);
        return;
    }
    // ptsname returns a buffer it may reuse, so the name is copied into the string at once.
    slave = ptsname(master);
    winsize ws{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
}

pty::~pty() {
    if (master >= 0) close(master);
}

// ---- Files -------------------------------------------------------------------------------

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

// Inside single quotes sh treats every character as plain except the quote itself, so that one
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. An empty
// string becomes '', which is still one word.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

temp_dir::temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tolmec-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating null.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    path = buf.data();
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The path stays empty when mkdtemp failed, and then nothing is removed. The error_code form
    // keeps a failed removal from throwing out of the destructor.
    if (!path.empty()) fs::remove_all(path, ec);
}

void copy_sample_data(const std::string& dir, const std::vector<std::string>& names) {
    std::error_code ec;
    if (names.empty()) {
        for (const auto& entry : fs::directory_iterator(TOLMEC_DATA)) {
            // Only the top level is copied; subfolders are passed over.
            if (!entry.is_regular_file()) continue;
            fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
                          fs::copy_options::overwrite_existing, ec);
            if (ec) ADD_FAILURE() << "copy " << entry.path() << ": " << ec.message();
        }
        return;
    }
    for (const auto& n : names) {
        fs::copy_file(fs::path(TOLMEC_DATA) / n, fs::path(dir) / n, fs::copy_options::overwrite_existing, ec);
        if (ec) ADD_FAILURE() << "copy " << n << ": " << ec.message();
    }
}

// ---- Drop files ----------------------------------------------------------------------------

namespace {
// Overwrites exactly width characters: shorter text is padded with blanks, longer text is cut.
// "2400" in a field of 5 becomes "2400" and one blank. The image never changes length here, so at
// + width must lie within it.
void put_text(std::string& image, size_t at, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i) image[at + i] = i < text.size() ? text[i] : ' ';
}
// Low byte first. Going through uint16_t gives negative values their two's complement bytes: -60
// is 0xFFC4 and is stored as C4 FF.
void put_word(std::string& image, size_t at, int16_t value) {
    image[at] = char(uint16_t(value) & 0xFF);
    image[at + 1] = char(uint16_t(value) >> 8);
}
// Both texts are two characters long, to fill the two-byte flag fields exactly.
const char* yes_no(bool v) { return v ? "-1" : " 0"; }
}  // namespace

std::string pcboard_sys::bytes() const {
    std::string im(128, ' ');
    put_text(im, 0, 2, yes_no(display));
    put_text(im, 2, 2, yes_no(false));
    put_text(im, 4, 2, yes_no(false));
    put_text(im, 6, 2, yes_no(false));
    im[8] = ' ';
    put_text(im, 9, 2, yes_no(error_corrected));
    im[11] = graphics ? 'Y' : 'N';
    im[12] = 'N';
    put_text(im, 13, 5, open_speed);
    put_text(im, 18, 5, connect_speed);
    put_word(im, 23, record);
    put_text(im, 25, 15, first_name);
    put_text(im, 40, 12, password);
    put_word(im, 52, logon_minutes);
    // 30 minutes used becomes -30, stored as E2 FF.
    put_word(im, 54, int16_t(-used_today));
    put_text(im, 56, 5, logon_time);
    put_word(im, 61, minutes_allowed);
    put_word(im, 63, 1024);
    im[65] = 0;
    // These ten bytes are binary zeros, not blanks, and must be cleared before the two below are
    // set to 1.
    for (int i = 66; i < 76; ++i) im[i] = 0;
    im[66] = 1;  // joined and scanned: the main board
    im[71] = 1;
    put_word(im, 76, minutes_added);
    put_word(im, 78, credit);
    put_text(im, 80, 4, "");
    put_text(im, 84, 25, full_name);
    put_word(im, 109, minutes_left);
    // The node goes in as a raw byte, so node 1 is the byte 1 and not the character '1';
    // port_digit further down is a character.
    im[111] = char(node);
    put_text(im, 112, 5, event_time);
    // Has to follow the event time, which covers bytes 112 to 116: this is its third character.
    // "04:00" already has the colon there, but an empty time would leave a blank.
    im[114] = ':';  // marks the newer layout whatever event_time holds
    put_text(im, 117, 2, yes_no(event_active));
    put_text(im, 119, 2, yes_no(false));
    for (int i = 121; i < 125; ++i) im[i] = 0;
    im[125] = port_digit;
    im[126] = ' ';
    im[127] = ' ';
    return im;
}

std::string callinfo_bbs::bytes() const {
    // One entry more than the lines written, so that the index is the line number; entry 0 is
    // never output. Entries not set below, such as 11 and 18, go out as empty lines.
    std::vector<std::string> l(39);
    l[1] = full_name;
    l[2] = local ? "5" : "0";
    l[3] = "SPRINGFIELD, XX";
    l[4] = "20";
    l[5] = std::to_string(minutes_left);
    l[6] = graphics ? "COLOR" : "MONO";
    l[7] = "SESAME";
    l[8] = "42";
    l[9] = "7";
    l[10] = "12:00";
    l[12] = "1 2 3";
    l[13] = "0";
    l[14] = "20";
    l[15] = "0";
    l[16] = "1024";
    l[17] = "555-0100";
    l[19] = "N";
    l[20] = "ZMODEM";
    l[21] = "01/01/94";
    l[22] = "7";
    l[23] = std::to_string(page_length);
    l[24] = "0";
    l[25] = "0";
    l[26] = "0";
    l[27] = "N";
    l[29] = local ? "L" : "R";
    // A local caller is written as COM0 whatever com holds. The lines chosen by local (2, 29, 30
    // and 32) describe the same caller and have to agree.
    l[30] = "COM" + std::to_string(local ? 0 : com);
    l[31] = "01/01/70";
    l[32] = local ? "38400" : "2400";
    l[33] = "F";
    l[34] = "N";
    l[37] = "1";
    l[38] = "12:00";
    std::string out;
    for (int i = 1; i <= 38; ++i) out += l[i] + "\r\n";
    return out;
}

// ---- door_run ------------------------------------------------------------------------------

door_run::door_run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const run_options& options) {
    // pair[0] is the test's end and pair[1] the door's.
    int pair[2] = {-1, -1};
    if (options.caller && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return;
    }
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // Defaults go in first and options.env last, because child_environment lets the last entry of
    // a name win; that is how a test overrides them.
    env_list changes{{"TOLMEC_LAST_SCREEN", screen_dir_.file("last-screen")}};
    if (!options.console.empty()) changes.push_back({"TOLMEC_CONSOLE", options.console});
    // The door's end keeps its number across exec: the fd is the same in the child.
    const std::string caller_line = "fd:" + std::to_string(pair[1]) + options.caller_line_options;
    if (options.caller && !options.caller_as_option) changes.push_back({"TOLMEC_COM1", caller_line});
    for (const auto& e : options.env) changes.push_back(e);
    std::vector<std::string> env = child_environment(changes);

    std::vector<std::string> argv_s{program};
    if (options.caller && options.caller_as_option) argv_s.push_back("--com1=" + caller_line);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // The lists are built before fork, since the child of a process with threads may make only
    // async-signal-safe calls until it execs. They point into argv_s and env, which must stay
    // unchanged until then.
    std::vector<char*> argv = exec_list(argv_s), envp = exec_list(env);

    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own lets kill(-pid_) reach the program together with children
        // that stay in the group.
        setpgid(0, 0);
        // Status 126 here and 127 after a failed execve reach the test through wait_exit. As chdir
        // comes first, a relative program path is resolved from dir, and execve does not search
        // PATH.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        if (!options.stdout_path.empty()) {
            const int out = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0) _exit(126);
        }
        // The copy made by dup2 does not inherit close-on-exec, so standard error stays open in
        // the program while the original pipe ends close.
        dup2(err[1], 2);
        if (options.caller) fcntl(pair[1], F_SETFD, 0);  // only the child's copy survives exec
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // either side may get there first
    // While the parent held this write end, reading standard error would never reach end of file,
    // even after the program had gone. The door's end of the socket pair is closed below for the
    // same reason.
    close(err[1]);
    stderr_fd_ = err[0];
    if (options.caller) {
        close(pair[1]);
        caller_fd_ = pair[0];
    }
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

door_run::~door_run() {
    // A status of 0 or more means the child has been reaped, and its pid may by then belong to
    // another process, so it must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        kill(-pid_, SIGKILL);
        // Covers the case where the process group could not be set up.
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
    }
    if (caller_fd_ >= 0) close(caller_fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
}

void door_run::send(const std::string& bytes) {
    if (caller_fd_ < 0) {
        ADD_FAILURE() << "send without a caller line";
        return;
    }
    size_t done = 0;
    auto start = clock_type::now();
    while (done < bytes.size() && seconds_since(start) < 10) {
        // MSG_NOSIGNAL turns a closed line into an EPIPE error instead of a SIGPIPE that would end
        // the test program. MSG_DONTWAIT makes a full buffer return EAGAIN, so that the loop can
        // pump instead of blocking.
        ssize_t n = ::send(caller_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(10);  // the door may be waiting for us to read before it reads
        } else {
            ADD_FAILURE() << "send: " << std::strerror(errno);
            return;
        }
    }
}

// Appends what has arrived to received_ or stderr_, with at most one read per descriptor. False
// means both descriptors are closed; a timeout also returns true, so callers need a time limit of
// their own.
bool door_run::pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (caller_fd_ >= 0) fds[n++] = {caller_fd_, POLLIN, 0};
    if (stderr_fd_ >= 0) fds[n++] = {stderr_fd_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, nfds_t(n), timeout_ms) <= 0) return true;
    char buf[65536];
    for (int i = 0; i < n; ++i) {
        // A hang-up can come with data still unread, so it is read like ordinary input until read
        // returns 0.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            (fds[i].fd == caller_fd_ ? received_ : stderr_).append(buf, size_t(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file or a lasting error closes the descriptor and sets it to -1, which takes
            // it out of later rounds and keeps the destructor from closing it twice.
            if (fds[i].fd == caller_fd_) {
                close(caller_fd_);
                caller_fd_ = -1;
            } else {
                close(stderr_fd_);
                stderr_fd_ = -1;
            }
        }
    }
    return true;
}

bool door_run::read_until(const std::string& text, double timeout_s) {
    auto start = clock_type::now();
    for (;;) {
        // Searching everything since the mark, not just the newest bytes, finds a text that
        // arrived split over several reads.
        size_t at = received_.find(text, mark_);
        if (at != std::string::npos) {
            mark_ = at + text.size();
            return true;
        }
        if (seconds_since(start) > timeout_s) break;
        // Gives up before the timeout once nothing more can come: both descriptors are closed, or
        // the caller line is closed and the program has ended.
        if (!pump(20) || (caller_fd_ < 0 && !running())) {
            // The last pump may have brought the text along with the end of the line; going round
            // again lets the search above find it and move the mark.
            if (received_.find(text, mark_) != std::string::npos) continue;
            break;
        }
    }
    ADD_FAILURE() << "no \"" << text << "\" from the door; after the last match it sent:\n"
                  << received_.substr(mark_) << "\n--- stderr:\n" << stderr_text();
    return false;
}

void door_run::drain(double quiet_s, double limit_s) {
    auto start = clock_type::now();
    auto last = clock_type::now();
    // Only caller bytes restart the quiet period; output on standard error does not. The mark
    // stays put, so a later read_until can still match what was drained.
    size_t had = received_.size();
    while (seconds_since(start) < limit_s && seconds_since(last) < quiet_s) {
        if (!pump(20)) break;
        if (received_.size() != had) {
            had = received_.size();
            last = clock_type::now();
        }
    }
}

// Bytes received so far remain searchable, but a later send reports a failure.
void door_run::close_caller() {
    if (caller_fd_ >= 0) close(caller_fd_);
    caller_fd_ = -1;
}

// Also reaps the child: the first call to see it ended stores the status, and later calls answer
// from status_ without waiting on that pid again.
bool door_run::running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // An exit code is kept as it is; death by SIGTERM, signal 15, gives 143.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

void door_run::signal(int sig) {
    // Asking running() first avoids signalling a pid that has already been reaped.
    if (running()) kill(pid_, sig);
}

int door_run::wait_exit(double timeout_s) {
    auto start = clock_type::now();
    while (running()) {
        if (seconds_since(start) > timeout_s) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
            // Recording a status tells the destructor and running() that the child is already
            // reaped. This call still returns -1, while a later one would return 137.
            status_ = 128 + SIGKILL;
            ADD_FAILURE() << "the door did not end within " << timeout_s << " s; it sent last:\n"
                          << received_.substr(mark_) << "\n--- stderr:\n" << stderr_;
            return -1;
        }
        // Pumping while waiting keeps the program from blocking on a full pipe or socket, which
        // would stop it from ever ending.
        pump(20);
    }
    // Collect what the ended program left in the pipes.
    for (int i = 0; i < 50 && (stderr_fd_ >= 0 || caller_fd_ >= 0); ++i) {
        size_t before = received_.size() + stderr_.size();
        pump(20);
        if (received_.size() + stderr_.size() == before && stderr_fd_ < 0) break;
    }
    return status_;
}

std::string door_run::stderr_text() {
    // Takes only what is already there: a poll with no timeout ends the loop when the pipe is
    // empty. The bytes join the same buffer pump fills, so nothing is lost or doubled between the
    // two.
    while (stderr_fd_ >= 0) {
        pollfd p{stderr_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        char buf[4096];
        ssize_t got = read(stderr_fd_, buf, sizeof buf);
        if (got <= 0) {
            close(stderr_fd_);
            stderr_fd_ = -1;
            break;
        }
        stderr_.append(buf, size_t(got));
    }
    return stderr_;
}

// ---- tmux_run --------------------------------------------------------------------------------

// One more shell word on a command line (appended in two steps: GCC 12's -Wrestrict
// misreads `cmd += " " + word` in Release builds).
namespace {
void add_word(std::string& cmd, const std::string& word) {
    cmd += ' ';
    cmd += shell_quote(word);
}
}  // namespace

bool tmux_run::available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

int tmux_run::tmux(const std::vector<std::string>& args, std::string* out) {
    // The socket name gives each run its own server, apart from any the user has running, and -f
    // replaces the user's own tmux configuration.
    std::string cmd = "tmux -L " + shell_quote(socket_) + " -f " + shell_quote(work_.file("tmux.conf"));
    for (const auto& a : args) add_word(cmd, a);
    cmd += " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // Output is read to the end even when nobody wants it, so that tmux can finish writing before
    // pclose waits for it.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (out) out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

tmux_run::tmux_run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const env_list& env, int rows) {
    static std::atomic<int> serial{0};
    // The pid separates test processes running side by side, and the serial separates runs within
    // one process.
    socket_ = "tolmec-e2e-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    status_file_ = work_.file("status");
    // With remain-on-exit the pane outlives the program, so its final screen can still be
    // captured.
    write_file(work_.file("tmux.conf"),
               "set -g status off\nset -g remain-on-exit on\nset -g default-terminal screen\n"
               "set -g escape-time 0\n");
    // The door gets the pane as its console; the exit status is kept for wait_exit.
    std::string cmd = "cd " + shell_quote(dir) + " && env -u TOLMEC_CONSOLE";
    // These follow env -u on the command line, so a test can still set TOLMEC_CONSOLE itself.
    for (const auto& e : env) add_word(cmd, e.first + "=" + e.second);
    add_word(cmd, program);
    for (const auto& a : args) add_word(cmd, a);
    // The status is written under another name and then renamed, so wait_exit sees either no file
    // or a complete one. An empty file caught halfway would read as 0, a false success. The
    // semicolon means a failed cd is recorded too.
    cmd += "; echo $? > " + shell_quote(status_file_ + ".tmp") + " && mv " + shell_quote(status_file_ + ".tmp") +
           " " + shell_quote(status_file_);
    if (tmux({"new-session", "-d", "-x", "80", "-y", std::to_string(rows), "-s", "door", "sh", "-c", cmd}) != 0)
        ADD_FAILURE() << "tmux new-session failed";
}

tmux_run::~tmux_run() {
    // A door in a local session does not end on the pane's hang-up: kill the pane's whole
    // process group (tmux makes the pane its own session) before the server goes.
    std::string pid_text;
    tmux({"list-panes", "-t", "door", "-F", "#{pane_pid}"}, &pid_text);
    int pid = std::atoi(pid_text.c_str());
    // When tmux gave no answer, atoi yields 0, and kill(0) would hit the test's own process group;
    // kill(-1) would hit every process it may signal.
    if (pid > 1) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    tmux({"kill-server"});
}

// With -l the text "Enter" is typed as five letters; send_key leaves it out, so that tmux looks
// the name up as a key.
void tmux_run::send_keys(const std::string& literal) { tmux({"send-keys", "-t", "door", "-l", literal}); }

void tmux_run::send_key(const std::string& name) { tmux({"send-keys", "-t", "door", name}); }

void tmux_run::resize(int rows) { tmux({"resize-window", "-t", "door", "-x", "80", "-y", std::to_string(rows)}); }

std::vector<std::string> tmux_run::capture() {
    std::string out;
    tmux({"capture-pane", "-p", "-t", "door"}, &out);
    std::vector<std::string> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line) && rows.size() < 25) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    // There are 25 rows even when the pane is shorter or tmux failed, so callers can index rows 0
    // to 24 without checking.
    rows.resize(25);
    return rows;
}

std::string tmux_run::screen() {
    std::string s;
    for (const auto& r : capture()) s += r + "\n";
    return s;
}

bool tmux_run::wait_for(const std::string& text, double timeout_s) {
    // Rows come without their trailing blanks, so a prompt's own trailing blanks are not asked for.
    std::string want = text;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    auto start = clock_type::now();
    std::string last;
    while (seconds_since(start) < timeout_s) {
        last = screen();
        // Looks at the whole screen and keeps no mark, unlike read_until: a text left over from an
        // earlier step matches at once. Rows are joined by newlines, so a text wrapped over two
        // rows is not found.
        if (last.find(want) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "\"" << text << "\" never appeared on the screen:\n" << last;
    return false;
}

// Returns as soon as the keys are sent, without waiting for the program to react to them.
bool tmux_run::answer(const std::string& prompt, const std::string& line) {
    if (!wait_for(prompt)) return false;
    if (!line.empty()) send_keys(line);
    send_key("Enter");
    return true;
}

int tmux_run::wait_exit(double timeout_s) {
    auto start = clock_type::now();
    while (seconds_since(start) < timeout_s) {
        // A program killed by a signal shows up as 128 plus the signal number, which is how sh
        // reports it in $?.
        if (file_exists(status_file_)) return std::atoi(read_file(status_file_).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The program is left running here; the destructor kills it.
    ADD_FAILURE() << "the program in tmux did not end within " << timeout_s << " s:\n" << screen();
    return -1;
}

}  // namespace e2e
