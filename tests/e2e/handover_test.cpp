// What a BBS hands the door, taken as it is only when it is what it claims: descriptors it
// passed and of a kind a line can be, a console that is a terminal, and the caller's line
// on standard I/O never becoming the sysop's screen or shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

// A DOOR32.SYS of our own for a caller on `handle`.
std::string door32_sys(int comm_type, int handle) {
    return std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
           "\r\n19200\r\nHarbour Light BBS\r\n7\r\nLee Tanner\r\nltanner\r\n20\r\n30\r\n1\r\n3\r\n";
}

// A PCBOARD.SYS for a remote caller on COM1.
std::string remote_pcboard() {
    e2e::pcboard_sys sys;
    sys.connect_speed = "2400";
    sys.port_digit = '1';
    return sys.bytes();
}

using e2e::pty;

// The one descriptor beyond 0, 1 and 2 a test may hand the door.
constexpr unsigned handed_over = 7;

// The door as a BBS starts it: in `dir`, nothing of ours in the environment but `env`,
// standard input and output on /dev/null and standard error on a pipe we read, unless
// `in_child` arranges them otherwise (and fd 7) just before exec.
class door {
public:
    door(const std::string& dir, const std::vector<std::string>& args, const e2e::env_list& env,
         const std::function<void()>& in_child = {}) {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TOLMEC_", 7) != 0) envs.push_back(*e);
        for (const auto& [name, value] : env) envs.push_back(name + "=" + value);
        std::vector<std::string> argv_s{TOLMEC1P};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv = e2e::exec_list(argv_s), envp = e2e::exec_list(envs);
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err[1], 2);
            if (in_child) in_child();
            // Nothing else of ours (nor of whatever started us) is passed: only fd 7, if set.
            close_range(3, handed_over - 1, 0);
            close_range(handed_over + 1, ~0U, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(err[1]);
        err_ = err[0];
    }
    ~door() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    door(const door&) = delete;
    door& operator=(const door&) = delete;

    // Reads standard error (and `also`, a pty master, into `got`) until the door ends: its
    // status, or -1 and a failure after `limit_s`.
    int wait_exit(double limit_s, int also = -1, std::string* got = nullptr) {
        const auto t = steady::now();
        while (status_ < 0 && seconds_since(t) < limit_s) {
            pump(20, also, got);
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        while (err_ >= 0 && pump(50, -1, nullptr)) {
        }
        if (status_ < 0) ADD_FAILURE() << "the door still runs after " << limit_s << " s\n" << err_text_;
        return status_;
    }
    // One round of reading; false once standard error is closed.
    bool pump(int ms, int also, std::string* got) {
        pollfd p[2] = {{err_, POLLIN, 0}, {also, POLLIN, 0}};
        const nfds_t n = also >= 0 ? 2 : 1;
        if (err_ < 0 && also < 0) return false;
        if (poll(p, n, ms) <= 0) return err_ >= 0;
        char buf[4096];
        if (err_ >= 0 && (p[0].revents & (POLLIN | POLLHUP))) {
            const ssize_t r = read(err_, buf, sizeof buf);
            if (r > 0) err_text_.append(buf, size_t(r));
            else {
                close(err_);
                err_ = -1;
            }
        }
        if (n == 2 && (p[1].revents & POLLIN) && got) {
            const ssize_t r = read(also, buf, sizeof buf);
            if (r > 0) got->append(buf, size_t(r));
        }
        return err_ >= 0;
    }
    const std::string& stderr_text() const { return err_text_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    int status_ = -1;
    std::string err_text_;
};

// Reads `master` into `got` until `text` is there; false after `limit_s`.
bool read_until(door& d, int master, std::string& got, const std::string& text, double limit_s = 10) {
    const auto t = steady::now();
    while (got.find(text) == std::string::npos) {
        if (seconds_since(t) > limit_s) {
            ADD_FAILURE() << "never came: \"" << text << "\"\n" << got << "\n--- stderr:\n" << d.stderr_text();
            return false;
        }
        d.pump(20, master, &got);
    }
    return true;
}

void put(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

// The pty's slave as the session's terminal on 0, 1 and 2, as forkpty leaves a door.
void on_terminal(const std::string& slave) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);
    ioctl(fd, TIOCSCTTY, 0);
    for (int n = 0; n < 3; ++n) dup2(fd, n);
    if (fd > 2) close(fd);
}

struct Handover : ::testing::Test {
    e2e::temp_dir dir;
    void SetUp() override { e2e::copy_sample_data(dir.path); }
};

// The descriptor a setting or a handle names must be one the BBS passed: fd 3 is the door's
// own drop file once it has opened it, and was read as keys and written over.
TEST_F(Handover, ADescriptorTheBbsDidNotPassEndsTheStartAndTouchesNoFile) {
    const struct {
        const char* what;
        std::string drop_name, drop;
        e2e::env_list env;
        std::vector<std::string> options;
        std::string said;  // on standard error
    } cases[] = {
        {"a telnet handle", "DOOR32.SYS", door32_sys(2, 3), {}, {},
         "DOOR32.SYS line 2: comm handle 3 is not an open descriptor, and TOLMEC_COM1 is not set\n"},
        {"a serial handle", "DOOR32.SYS", door32_sys(1, 3), {}, {},
         "DOOR32.SYS line 2: comm handle 3 is not an open descriptor, and TOLMEC_COM1 is not set\n"},
        {"TOLMEC_COM1", "PCBOARD.SYS", remote_pcboard(), {{"TOLMEC_COM1", "fd:3"}}, {},
         "TOLMEC_COM1=fd:3: not an open descriptor\n"},
        {"--com1=", "PCBOARD.SYS", remote_pcboard(), {}, {"--com1=fd:3,telnet"},
         "TOLMEC_COM1=fd:3,telnet: not an open descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::write_file(dir.file(c.drop_name), c.drop);
        std::vector<std::string> args = c.options;
        args.push_back(c.drop_name);
        door d(dir.path, args, c.env);
        EXPECT_EQ(d.wait_exit(10), 1);
        EXPECT_NE(d.stderr_text().find(c.said), std::string::npos) << d.stderr_text();
        EXPECT_EQ(e2e::read_file(dir.file(c.drop_name)), c.drop) << "the drop file is as the BBS wrote it";
    }
}

// A path line must be a tty; a telnet handle a socket, a serial one a tty; an fd:N a socket,
// tty, pipe or FIFO. Anything else is neither read as keys nor written, and says what it is.
TEST_F(Handover, ALineOfAKindNoLineCanBeEndsWithStatusOneAndNamesIt) {
    const std::string kept = "the BBS's own notes, not a line\n";
    const std::string notes = dir.file("notes.txt");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const struct {
        const char* what;
        std::string drop_name, drop;
        e2e::env_list env;
        std::vector<std::string> options;
        int passed;  // a descriptor the BBS hands over as it is: -1 none, 0 the notes, 1 a socket
        std::string said;
    } cases[] = {
        {"--com1= on a regular file", "PCBOARD.SYS", remote_pcboard(), {}, {"--com1=" + notes}, -1,
         "TOLMEC_COM1=" + notes + ": a regular file, not a terminal\n"},
        {"--com1= on a directory", "PCBOARD.SYS", remote_pcboard(), {}, {"--com1=" + dir.path}, -1,
         "TOLMEC_COM1=" + dir.path + ": a directory, not a terminal\n"},
        {"fd:N on a regular file", "PCBOARD.SYS", remote_pcboard(), {{"TOLMEC_COM1", "fd:7"}}, {}, 0,
         "TOLMEC_COM1=fd:7: a regular file, not a socket, a terminal, a pipe or a FIFO\n"},
        {"a telnet handle on a regular file", "DOOR32.SYS", door32_sys(2, 7), {}, {}, 0,
         "DOOR32.SYS line 2: comm handle 7 is a regular file, not a socket, and TOLMEC_COM1 is not set\n"},
        {"a serial handle on a socket", "DOOR32.SYS", door32_sys(1, 7), {}, {}, 1,
         "DOOR32.SYS line 2: comm handle 7 is a socket, not a terminal, and TOLMEC_COM1 is not set\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::write_file(notes, kept);
        e2e::write_file(dir.file(c.drop_name), c.drop);
        std::vector<std::string> args = c.options;
        args.push_back(c.drop_name);
        const int passed = c.passed;
        const std::string notes_path = notes;
        const int socket_end = pair[1];
        door d(dir.path, args, c.env, [passed, notes_path, socket_end] {
            const int fd = passed == 0 ? open(notes_path.c_str(), O_RDWR) : passed == 1 ? dup(socket_end) : -1;
            if (fd >= 0 && fd != 7) {
                dup2(fd, 7);
                close(fd);
            }
        });
        EXPECT_EQ(d.wait_exit(10), 1);
        EXPECT_NE(d.stderr_text().find(c.said), std::string::npos) << d.stderr_text();
        EXPECT_EQ(e2e::read_file(notes), kept) << "the file was read or written as a line";
        EXPECT_EQ(e2e::read_file(dir.file(c.drop_name)), c.drop);
    }
    close(pair[0]);
    close(pair[1]);
}

// Without a screen each message of the start is one line of standard error, however long
// the path in it: the 80-column page wrapped them mid-word ("...not a s" / "ocket,").
TEST_F(Handover, StartWordsReachStandardErrorOneMessageALine) {
    const std::string deep = dir.file(std::string(60, 'n') + "/node2");
    std::filesystem::create_directories(deep);
    const std::string drop = deep + "/DOOR32.SYS";
    e2e::write_file(drop, door32_sys(2, 7));
    const std::string notes = dir.file("notes.txt");
    e2e::write_file(notes, "not a line\n");
    door d(dir.path, {drop}, {}, [notes] {
        const int fd = open(notes.c_str(), O_RDWR);
        if (fd >= 0 && fd != 7) {
            dup2(fd, 7);
            close(fd);
        }
    });
    EXPECT_EQ(d.wait_exit(10), 1);
    const std::string err = "\n" + d.stderr_text();
    for (const std::string& line :
         {"command paramameter " + drop,
          drop + " line 2: comm handle 7 is a regular file, not a socket, and TOLMEC_COM1 is not set"})
        EXPECT_NE(err.find("\n" + line + "\n"), std::string::npos) << line << "\n--- in:\n" << err;
}

// The local screen must be a terminal: /dev/null polled readable for ever (a core at 100%),
// and a file had curses sequences written over it.
TEST_F(Handover, AConsoleThatIsNoTerminalEndsTheStart) {
    const std::string kept = "a file that is no screen\n";
    const std::string file = dir.file("screen.txt");
    const struct {
        std::string console;
        bool as_option;
        std::string said;
    } cases[] = {
        {"/dev/null", true, "TOLMEC_CONSOLE=/dev/null: a character device; the local screen must be a terminal, or none\n"},
        {file, false, "TOLMEC_CONSOLE=" + file + ": a regular file; the local screen must be a terminal, or none\n"},
        {dir.file("missing"), true, "TOLMEC_CONSOLE=" + dir.file("missing") + ": No such file or directory;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console);
        e2e::write_file(file, kept);
        const std::string drop = remote_pcboard();
        e2e::write_file(dir.file("PCBOARD.SYS"), drop);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        e2e::env_list env = {{"TOLMEC_COM1", "fd:7"}};
        std::vector<std::string> args{"PCBOARD.SYS"};
        if (c.as_option) args.insert(args.begin(), "--console=" + c.console);
        else env.push_back({"TOLMEC_CONSOLE", c.console});
        const int theirs = pair[1];
        door d(dir.path, args, env, [theirs] { dup2(theirs, 7); });
        close(pair[1]);
        EXPECT_EQ(d.wait_exit(10), 1);
        EXPECT_NE(d.stderr_text().find(c.said), std::string::npos) << d.stderr_text();
        EXPECT_EQ(e2e::read_file(file), kept);
        EXPECT_EQ(e2e::read_file(dir.file("PCBOARD.SYS")), drop);
        close(pair[0]);
    }
}

// A BBS that runs doors on a pty may write the pty as a serial handle 0: that is the
// caller's line exactly as `stdio` is. No curses screen is drawn on it, and the caller's
// F5 keys are keys, never the sysop's shell.
TEST_F(Handover, AHandleOnStandardIoIsTheCallersLineAndNeverTheConsole) {
    const std::string marker = dir.file("shell-ran");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\necho ran > '" + marker + "'\n");
    ASSERT_EQ(chmod(dir.file("shell.sh").c_str(), 0755), 0);
    for (const int handle : {0, 1}) {
        SCOPED_TRACE(handle);
        e2e::write_file(dir.file("DOOR32.SYS"), door32_sys(1, handle));
        pty caller;
        const std::string slave = caller.slave;
        door d(dir.path, {"DOOR32.SYS"}, {{"TERM", "xterm"}, {"COMSPEC", dir.file("shell.sh")}},
               [slave] { on_terminal(slave); });
        std::string got;
        ASSERT_TRUE(read_until(d, caller.master, got, "Press any key...."));
        put(caller.master, "\x1b[15~");  // F5 as the caller's terminal sends it
        ASSERT_TRUE(read_until(d, caller.master, got, "Press (Enter) to continue: "));
        put(caller.master, "\r");
        ASSERT_TRUE(read_until(d, caller.master, got, "Command? "));
        for (int i = 0; i < 3; ++i) {
            put(caller.master, "\x1b[15~");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            d.pump(0, caller.master, &got);
        }
        put(caller.master, "\r");  // what the caller typed is a command that is not one
        ASSERT_TRUE(read_until(d, caller.master, got, "press any key.."));
        std::string before = got;
        got.clear();
        put(caller.master, " ");
        ASSERT_TRUE(read_until(d, caller.master, got, "Command? "));
        put(caller.master, "X\r");
        EXPECT_EQ(d.wait_exit(20, caller.master, &got), 0) << got.substr(got.size() > 600 ? got.size() - 600 : 0);
        got = before + got;
        EXPECT_FALSE(e2e::file_exists(marker)) << "the caller's keys started the sysop's shell";
        EXPECT_EQ(got.find("\x1b[?1049h"), std::string::npos) << "a curses screen on the caller's line";
        EXPECT_EQ(got.find("F5=Shell"), std::string::npos) << "the sysop's status rows on the caller's line";
        std::remove(marker.c_str());
    }
}

// With the caller on standard I/O (as `stdio`, or a handle 0) and the sysop's own terminal
// named, the sysop's F5 shell runs on the sysop's terminal: none of its descriptors is the
// caller's pty, so the caller's keys never reach it and its output never reaches them.
TEST_F(Handover, TheSysopsShellNeverGetsTheCallersLine) {
    const std::string fds = dir.file("shell-fds");
    e2e::write_file(dir.file("shell.sh"), "#!/bin/sh\na=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
                     "printf '%s\\n%s\\n%s\\n' \"$a\" \"$b\" \"$c\" > '" + fds + "'\n");
    ASSERT_EQ(chmod(dir.file("shell.sh").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::string drop_name, drop;
        e2e::env_list env;
    } cases[] = {
        {"a serial handle 0", "DOOR32.SYS", door32_sys(1, 0), {}},
        {"TOLMEC_COM1=stdio", "PCBOARD.SYS", remote_pcboard(), {{"TOLMEC_COM1", "stdio"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(fds.c_str());
        e2e::write_file(dir.file(c.drop_name), c.drop);
        pty caller, sysop;
        e2e::env_list env = c.env;
        env.push_back({"TERM", "xterm"});
        env.push_back({"COMSPEC", dir.file("shell.sh")});
        env.push_back({"TOLMEC_CONSOLE", sysop.slave});
        const std::string slave = caller.slave;
        door d(dir.path, {c.drop_name}, env, [slave] { on_terminal(slave); });
        std::string got, screen;
        ASSERT_TRUE(read_until(d, caller.master, got, "Press any key...."));
        // The sysop's screen is drawn on the sysop's pty: F5 there.
        ASSERT_TRUE(read_until(d, sysop.master, screen, "Press any key"));
        put(sysop.master, "\x1b[15~");
        const auto t = steady::now();
        while (!e2e::file_exists(fds) && seconds_since(t) < 10) {
            d.pump(20, sysop.master, &screen);
            d.pump(0, caller.master, &got);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string seen = e2e::read_file(fds);
        EXPECT_EQ(seen, sysop.slave + "\n" + sysop.slave + "\n" + sysop.slave + "\n") << "the shell's 0, 1 and 2";
        EXPECT_EQ(seen.find(caller.slave), std::string::npos) << seen;
        put(caller.master, "\r");
        ASSERT_TRUE(read_until(d, caller.master, got, "Press (Enter) to continue: "));
        put(caller.master, "\r");
        ASSERT_TRUE(read_until(d, caller.master, got, "Command? "));
        put(caller.master, "X\r");
        std::string rest;
        EXPECT_EQ(d.wait_exit(20, sysop.master, &rest), 0);
    }
}

}  // namespace

// The last screen goes to the file the sysop names, whatever it is: one that cannot take
// it (a FIFO nobody reads, a missing folder) is said on standard error, and never holds
// the door at its end.
TEST_F(Handover, ALastScreenFileThatCannotBeWrittenIsSaidAndNeverWaitedOn) {
    const std::string fifo = dir.file("screen-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        bool as_option;  // else TOLMEC_LAST_SCREEN: the report names the one that gave it
        std::string said;
    } cases[] = {
        {fifo, true, "--last-screen=" + fifo + ": cannot write: "},
        {dir.file("no/such/folder"), true, "--last-screen=" + dir.file("no/such/folder") + ": cannot write: "},
        {dir.path, false, "TOLMEC_LAST_SCREEN=" + dir.path + ": cannot write: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // No drop file: it ends at its start.
        door d(dir.path, c.as_option ? std::vector<std::string>{"--last-screen=" + c.path} : std::vector<std::string>{},
               c.as_option ? e2e::env_list{} : e2e::env_list{{"TOLMEC_LAST_SCREEN", c.path}});
        EXPECT_EQ(d.wait_exit(10), 1);
        EXPECT_NE(d.stderr_text().find(c.said), std::string::npos) << d.stderr_text();
        EXPECT_NE(d.stderr_text().find("ERROR: Unable to open:"), std::string::npos) << d.stderr_text();
    }
}
