// The door entries of docs/running-under-bbs-software.md, each run end to end as that kind
// of BBS runs a door: a DOOR.SYS or DOOR32.SYS in the door's directory and the caller on
// the line backend the entry names (a pty on standard I/O, a telnet socket handed over as
// a descriptor, a local TCP port, a serial device path), driven from the BBS's side.
#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A DOOR.SYS in the GAP layout as today's BBS packages write it; `lines` cuts it short.
struct door_sys {
    std::string com = "COM1:";
    std::string baud = "38400";
    std::string dte = "38400";      // line 5: a DTE rate, or a Y/N flag in some packages
    std::string seconds = "2700";   // line 18
    std::string minutes = "45";     // line 19
    std::string graphics = "GR";
    int lines = 52;
    std::string end = "\r\n";

    std::string bytes() const {
        std::vector<std::string> l = {
            com, baud, "8", "1", dte, "Y", "N", "Y", "Y", "ROBIN MARSH", "DULUTH, MN", "218-555-0147",
            "218-555-0148", "HUSH", "30", "112", "03/14/26", seconds, minutes, graphics, "23", "N", "1,2,3", "1",
            "12/31/99", "88", "Z", "0", "0", "8192", "9999", "07/04/76", "/srv/bbs/files", "/srv/bbs/gen",
            "THE SYSOP", "SYSOP", "03:30", "Y", "N", "N", "7", "0", "03/13/26", "21:05", "21:00", "0", "99", "0",
            "0", "Likes lists", "4", "0"};
        l.resize(size_t(lines));
        std::string out;
        for (const auto& s : l) out += s + end;
        return out;
    }
};

// The door started as a BBS starts it: in its directory, with TOLMEC_* set, and the
// descriptors the entry hands over arranged by `in_child` just before exec. Standard error
// goes to a pipe the test reads, unless `in_child` points it elsewhere.
class bbs_door {
public:
    struct start {
        std::string program = TOLMEC1P;
        std::vector<std::string> args{"DOOR.SYS"};
        e2e::env_list env;
        std::vector<std::string> unset{"TOLMEC_CONSOLE"};  // a BBS sets none of ours
        std::function<void()> in_child;                    // runs after fork, before exec
    };

    bbs_door(const std::string& dir, const start& s) {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = name.rfind("TOLMEC_", 0) == 0 && name != "TOLMEC_DATA";  // nothing of ours leaks in
            for (const auto& u : s.unset) drop = drop || u == name;
            for (const auto& c : s.env) drop = drop || c.first == name;
            if (!drop) env.push_back(entry);
        }
        for (const auto& c : s.env) env.push_back(c.first + "=" + c.second);
        env.push_back("TOLMEC_LAST_SCREEN=" + screen_dir_.file("last-screen"));  // the sysop asks for it
        std::vector<std::string> argv_s{s.program};
        argv_s.insert(argv_s.end(), s.args.begin(), s.args.end());
        std::vector<char*> argv = e2e::exec_list(argv_s), envp = e2e::exec_list(env);

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(err[1], 2);
            if (s.in_child) s.in_child();
            execve(s.program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(err[1]);
        stderr_fd_ = err[0];
        if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
    ~bbs_door() {
        if (running()) {
            kill(pid_, SIGKILL);
            int st;
            waitpid(pid_, &st, 0);
        }
        if (caller_ >= 0) close(caller_);
        if (stderr_fd_ >= 0) close(stderr_fd_);
    }
    bbs_door(const bbs_door&) = delete;
    bbs_door& operator=(const bbs_door&) = delete;

    // The BBS's end of the caller's line; the test owns it from here.
    void caller_is(int fd) {
        caller_ = fd;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    void hang_up() {
        if (caller_ >= 0) close(caller_);
        caller_ = -1;
    }

    void send(const std::string& bytes) {
        size_t done = 0;
        const auto t = clock_type::now();
        while (done < bytes.size() && caller_ >= 0 && seconds_since(t) < 10) {
            const ssize_t n = write(caller_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += size_t(n);
            else pump(10);
        }
        if (done < bytes.size()) ADD_FAILURE() << "could not send " << bytes.size() - done << " bytes to the door";
    }

    bool read_until(const std::string& text, double timeout_s = 15) {
        const auto t = clock_type::now();
        for (;;) {
            const size_t at = got_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            if (seconds_since(t) > timeout_s || (!running() && !pump(0))) break;
            pump(20);
        }
        ADD_FAILURE() << "no \"" << text << "\" from the door; after the last match it sent:\n"
                      << got_.substr(mark_) << "\n--- stderr:\n" << stderr_text();
        return false;
    }
    // Whatever comes within `quiet_s` of silence.
    void drain(double quiet_s = 0.3) {
        auto last = clock_type::now();
        size_t had = got_.size();
        while (seconds_since(last) < quiet_s && pump(20))
            if (got_.size() != had) {
                had = got_.size();
                last = clock_type::now();
            }
    }
    // The far end reads end of file: the door let go of its side of the line.
    bool line_closed() {
        if (caller_ < 0) return false;
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return false;
        char c;
        const ssize_t n = read(caller_, &c, 1);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
    const std::string& received() const { return got_; }
    std::string since_mark() const { return got_.substr(mark_); }

    int wait_exit(double timeout_s = 30) {
        const auto t = clock_type::now();
        while (running()) {
            if (seconds_since(t) > timeout_s) {
                ADD_FAILURE() << "the door did not end within " << timeout_s << " s; it sent last:\n"
                              << got_.substr(mark_) << "\n--- stderr:\n" << stderr_text();
                return -1;
            }
            pump(20);
        }
        for (int i = 0; i < 10 && pump(20);) ++i;  // what it left in the line
        return status_;
    }
    bool running() {
        if (pid_ <= 0 || status_ >= 0) return false;
        int st;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return false;
        }
        return true;
    }
    // The page as the door left it, once it has ended.
    std::string last_screen() const { return e2e::read_file(screen_dir_.file("last-screen")); }
    std::string stderr_text() {
        while (stderr_fd_ >= 0) {
            pollfd p{stderr_fd_, POLLIN, 0};
            if (poll(&p, 1, running() ? 0 : 200) <= 0) break;
            char buf[4096];
            const ssize_t n = read(stderr_fd_, buf, sizeof buf);
            if (n <= 0) {
                close(stderr_fd_);
                stderr_fd_ = -1;
                break;
            }
            stderr_.append(buf, size_t(n));
        }
        return stderr_;
    }

private:
    e2e::temp_dir screen_dir_;
    // One round of reading the caller's line; false once nothing more can come from it.
    bool pump(int ms) {
        if (caller_ < 0) {
            if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return false;
        }
        pollfd p{caller_, POLLIN, 0};
        poll(&p, 1, ms);
        char buf[65536];
        const ssize_t n = read(caller_, buf, sizeof buf);
        if (n > 0) {
            got_.append(buf, size_t(n));
            return true;
        }
        if (n < 0 && errno == EAGAIN) return true;
        // A pty's master reads EIO while no one holds the device open: before the door has
        // opened it, and after it let go.
        if (n < 0 && errno == EIO && got_.empty() && running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms ? ms : 1));
            return true;
        }
        return false;
    }

    int pid_ = -1;
    int status_ = -1;
    int caller_ = -1;
    int stderr_fd_ = -1;
    std::string got_, stderr_;
    size_t mark_ = 0;
};

// ---- The BBS's side of each kind of line -------------------------------------------------

struct pty_pair : e2e::pty {
    // The pty's settings as the BBS sees them (on Linux the master reports the slave's).
    bool cooked() const {
        termios t{};
        return tcgetattr(master, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
};

enum class entry { pty_stdio, telnet_fd, tcp_port, serial_path };

const char* name_of(entry e) {
    switch (e) {
    case entry::pty_stdio: return "native door on a pty, TOLMEC_COM1=stdio";
    case entry::telnet_fd: return "telnet socket as a descriptor, TOLMEC_COM1=fd:N,telnet";
    case entry::tcp_port: return "local TCP port, TOLMEC_COM1=tcp:127.0.0.1:PORT";
    case entry::serial_path: return "serial device path, TOLMEC_COM1=/dev/pts/N";
    }
    return "?";
}

// The door on `e`, as that kind of BBS starts it. `com` is the TOLMEC_COMn the line goes on.
struct door_on_line {
    std::unique_ptr<pty_pair> pty;
    std::unique_ptr<bbs_door> door;
    int bbs_copy = -1;  // the BBS's own descriptor of a socket it handed over
    ~door_on_line() {
        if (bbs_copy >= 0) close(bbs_copy);
    }

    // `options` follow the entry's setting: ",size=ask".
    door_on_line(entry e, const std::string& dir, bbs_door::start s = {}, const std::string& com = "TOLMEC_COM1",
                 const std::string& options = "") {
        switch (e) {
        case entry::pty_stdio: {
            // As forkpty does: the door leads a new session whose terminal is the pty, on
            // 0, 1 and 2; the BBS does the telnet and copies bytes to and from the master.
            pty = std::make_unique<pty_pair>();
            const std::string slave = pty->slave;
            s.env.push_back({com, "stdio" + options});
            s.env.push_back({"TERM", "ansi"});
            s.in_child = [slave] {
                setsid();
                const int fd = open(slave.c_str(), O_RDWR);
                ioctl(fd, TIOCSCTTY, 0);
                for (int n = 0; n < 3; ++n) dup2(fd, n);
                if (fd > 2) close(fd);
            };
            door = std::make_unique<bbs_door>(dir, s);
            door->caller_is(dup(pty->master));
            break;
        }
        case entry::telnet_fd: {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) ADD_FAILURE() << "socketpair";
            const int theirs = pair[1];
            s.env.push_back({com, "fd:" + std::to_string(theirs) + ",telnet" + options});
            s.in_child = [theirs] { fcntl(theirs, F_SETFD, 0); };
            door = std::make_unique<bbs_door>(dir, s);
            bbs_copy = theirs;  // the BBS keeps its own, to take the caller back after the door
            door->caller_is(pair[0]);
            break;
        }
        case entry::tcp_port: {
            const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
                getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                ADD_FAILURE() << "listen: " << std::strerror(errno);
            s.env.push_back({com, "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + options});
            door = std::make_unique<bbs_door>(dir, s);
            pollfd p{ls, POLLIN, 0};
            if (poll(&p, 1, 15000) == 1) door->caller_is(accept4(ls, nullptr, nullptr, SOCK_CLOEXEC));
            else ADD_FAILURE() << "the door never connected to the BBS's port";
            close(ls);
            break;
        }
        case entry::serial_path:
            // A tty path is a tty path: the pty's device stands where /dev/ttyS0 would.
            pty = std::make_unique<pty_pair>();
            s.env.push_back({com, pty->slave + options});
            door = std::make_unique<bbs_door>(dir, s);
            door->caller_is(dup(pty->master));
            break;
        }
    }
    // The BBS drops the caller: the last descriptor on the line's far end goes.
    void hang_up() {
        door->hang_up();
        if (pty && pty->master >= 0) close(pty->master);
        if (pty) pty->master = -1;
    }
};

// Past the banner to the menu. `eol` is how the caller's terminal ends a line.
void reach_menu(bbs_door& door, const std::string& eol) {
    ASSERT_TRUE(door.read_until("Press any key...."));
    door.send(eol);
    ASSERT_TRUE(door.read_until("Press (Enter) to continue: "));
    door.send(eol);
    ASSERT_TRUE(door.read_until("Command? "));
}

// From the menu: X, and the goodbye.
void leave(bbs_door& door, const std::string& eol) {
    door.send("X" + eol);
    ASSERT_TRUE(door.read_until("Thanks for using TOLMEC DOOR!"));
    ASSERT_TRUE(door.read_until("Returning to system, Please wait...      \r\n"));
}

// A visit: past the banner to the menu, a wrong command, then X.
void visit_and_leave(bbs_door& door, const std::string& eol = "\r") {
    ASSERT_NO_FATAL_FAILURE(reach_menu(door, eol));
    door.send("Q" + eol);
    ASSERT_TRUE(door.read_until("(Q) is not a command! Please Try again:"));
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    ASSERT_NO_FATAL_FAILURE(leave(door, eol));
}

struct BbsSetup : ::testing::Test {
    e2e::temp_dir dir;
    std::string drop;  // the DOOR.SYS as the BBS wrote it

    void SetUp() override {
        e2e::copy_sample_data(dir.path);
        use(door_sys{});
    }
    void use(const door_sys& d) {
        drop = d.bytes();
        e2e::write_file(dir.file("DOOR.SYS"), drop);
    }
    bool drop_file_untouched() { return e2e::read_file(dir.file("DOOR.SYS")) == drop; }
};

// ---- a. A BBS that runs native doors on a pty --------------------------------------------

TEST_F(BbsSetup, NativeDoorOnAPtyTakesTheCallerOnStandardIoAndGivesThePtyBackAsFound) {
    door_on_line line(entry::pty_stdio, dir.path);
    bbs_door& door = *line.door;
    ASSERT_NO_FATAL_FAILURE(visit_and_leave(door));
    // Raw while the door runs: one echo (the door's own) and the CR reached it as CR.
    const std::string& got = door.received();
    EXPECT_NE(got.find("Command? Q\r\n"), std::string::npos) << got.substr(got.size() > 400 ? got.size() - 400 : 0);
    EXPECT_EQ(got.find("QQ"), std::string::npos);
    EXPECT_NE(got.find("\x1b["), std::string::npos) << "GR on line 20: the caller gets colour";
    // The pty is the door's terminal, yet no curses screen was drawn on it: the console
    // stays headless with the caller on standard I/O.
    EXPECT_EQ(got.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(door.wait_exit(), 0);
    door.drain();
    EXPECT_EQ(door.since_mark(), "") << "after its goodbye the door sends the caller nothing more";
    EXPECT_TRUE(line.pty->cooked()) << "the BBS gets its pty back as it handed it over";
    EXPECT_TRUE(drop_file_untouched());
}

// WWIV's STDIO chains: a pty of 80x25 whatever the caller's window, and the telnet client's
// CR NUL passed through. With ,size=ask the door asks the terminal (this one says 10 rows),
// the answer is no key, the pages fit it, and no Enter loses the key after it.
TEST_F(BbsSetup, APtyThatLiesAboutTheCallersWindowIsAskedAndCrNulIsEnter) {
    door_on_line line(entry::pty_stdio, dir.path, {}, "TOLMEC_COM1", ",size=ask");
    bbs_door& door = *line.door;
    ASSERT_TRUE(door.read_until("\x1b[s\x1b[999;999H\x1b[6n\x1b[u"));
    door.send("\x1b[10;80R");
    const std::string eol("\r\0", 2);
    ASSERT_NO_FATAL_FAILURE(reach_menu(door, eol));
    door.send("I" + eol);  // the instructions: a page of 9 lines, then More
    ASSERT_TRUE(door.read_until("More: "));
    const std::string page = door.received().substr(door.received().rfind("Command? "));
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 1 + 1 + 9) << page;  // the echo's, the display's, the page's
    door.send("N" + eol);
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    ASSERT_NO_FATAL_FAILURE(leave(door, eol));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.received().find("10;80R"), std::string::npos) << "the answer was taken as keys";
}

// ---- b. A BBS that hands over the raw telnet socket ----------------------------------------

TEST_F(BbsSetup, TelnetSocketAsADescriptorNegotiatesAndDoublesIac) {
    // A menu with a byte 255 in it (CP437's non-breaking blank): on a telnet line it must
    // travel as IAC IAC.
    e2e::write_file(dir.file("menu.ans"), "MENU\xff" "END\r\n");
    door_on_line line(entry::telnet_fd, dir.path);
    bbs_door& door = *line.door;
    ASSERT_TRUE(door.read_until("Press any key...."));
    const std::string opening = door.received().substr(0, door.received().find("TOLMEC DOOR"));
    const char* offers[] = {"\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x03", "\xff\xfb\x00", "\xff\xfd\x00", "\xff\xfd\x1f"};
    for (const char* o : offers)
        EXPECT_NE(opening.find(o), std::string::npos) << "WILL/DO ECHO, SGA, BINARY and DO NAWS offered first";

    // The caller's client says what clients say: DO ECHO, WILL NAWS and its window size,
    // WILL TERMINAL-TYPE; and ends its lines with CR NUL.
    door.send(std::string("\xff\xfd\x01\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfb\x18", 18) + "\r" +
              std::string(1, '\0'));
    ASSERT_TRUE(door.read_until("Press (Enter) to continue: "));
    EXPECT_EQ(door.received().find("\xff\xfe\x1f"), std::string::npos) << "no DONT NAWS: the window size is wanted";
    EXPECT_NE(door.received().find("\xff\xfe\x18"), std::string::npos) << "DONT TERMINAL-TYPE";
    door.send(std::string("\r\0", 2));
    ASSERT_TRUE(door.read_until("MENU\xff\xff" "END"));
    ASSERT_TRUE(door.read_until("Command? "));
    // An IAC command in the middle of the typed line is taken out; CR LF ends it as CR.
    door.send(std::string("Q\xff\xf1\r\n", 5));
    ASSERT_TRUE(door.read_until("(Q) is not a command!"));
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    door.send(std::string("X\r\0", 3));
    ASSERT_TRUE(door.read_until("Returning to system, Please wait..."));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(drop_file_untouched());
    // After X the connection is the BBS's again: its copy of the socket still reaches the caller.
    ASSERT_EQ(write(line.bbs_copy, "BACK AT THE BOARD", 17), 17);
    EXPECT_TRUE(door.read_until("BACK AT THE BOARD", 5));
}

// ---- c. A BBS that serves the caller on a local TCP port -----------------------------------

TEST_F(BbsSetup, LocalTcpPortTheDoorConnectsToCarriesTheVisitAndIsClosedAtTheEnd) {
    door_on_line line(entry::tcp_port, dir.path);
    bbs_door& door = *line.door;
    ASSERT_NO_FATAL_FAILURE(visit_and_leave(door));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(door.line_closed()) << "the server learns the door is done";
    EXPECT_EQ(door.since_mark(), "");
    EXPECT_TRUE(drop_file_untouched());
    // Headless, the last screen goes where the sysop asked: the status rows name the caller.
    const std::string last = door.last_screen();
    EXPECT_NE(last.find("(38400E) ROBIN MARSH - DULUTH, MN"), std::string::npos) << last;
}

// ---- d. A real modem on a serial port ------------------------------------------------------

TEST_F(BbsSetup, SerialDevicePathIsRawWhileTheDoorRunsAndRestoredAfter) {
    door_on_line line(entry::serial_path, dir.path);
    bbs_door& door = *line.door;
    ASSERT_TRUE(door.read_until("Press any key...."));
    EXPECT_FALSE(line.pty->cooked()) << "the door sets the device raw";
    door.send("\r");
    ASSERT_TRUE(door.read_until("Press (Enter) to continue: "));
    door.send("\r");
    ASSERT_TRUE(door.read_until("Command? "));
    door.send("Q\r");
    ASSERT_TRUE(door.read_until("Q\r\n"));
    EXPECT_EQ(door.received().find("QQ"), std::string::npos) << "no echo from the device besides the door's";
    ASSERT_TRUE(door.read_until("press any key.."));
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    door.send("X\r");
    ASSERT_TRUE(door.read_until("Returning to system, Please wait..."));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_TRUE(line.pty->cooked()) << "the device's settings come back as the BBS left them";
    EXPECT_TRUE(drop_file_untouched());
}

// ---- Every entry: a caller who hangs up, and a line that is not there ----------------------

// A pty hung up, a socket closed: the host says the caller is gone, and the door ends at
// once (at the real clock's speed), not after the ten misses of a modem's carrier watch.
TEST_F(BbsSetup, OnEveryEntryAHangUpEndsTheDoorWithStatusOne) {
    for (entry e : {entry::pty_stdio, entry::telnet_fd, entry::tcp_port, entry::serial_path}) {
        SCOPED_TRACE(name_of(e));
        bbs_door::start s;
        door_on_line line(e, dir.path, s);
        ASSERT_TRUE(line.door->read_until("Press any key...."));
        line.door->send("\r");
        ASSERT_TRUE(line.door->read_until("Press (Enter) to continue: "));
        line.hang_up();
        EXPECT_EQ(line.door->wait_exit(3), 1);
        const std::string last = line.door->last_screen();
        EXPECT_NE(last.find("CARRIER LOST!!"), std::string::npos) << last;
        EXPECT_TRUE(drop_file_untouched());
    }
}

TEST_F(BbsSetup, ALineThatCannotOpenEndsWithStatusOneAndSaysWhy) {
    const struct {
        std::string setting;
        const char* reason;
    } cases[] = {
        {"tcp:127.0.0.1:1", "TOLMEC_COM1=tcp:127.0.0.1:1: connection refused"},
        {"/dev/ttyS-none", "TOLMEC_COM1=/dev/ttyS-none: no such file or directory"},
        {"fd:917", "TOLMEC_COM1=fd:917: not an open descriptor"},
        {"stdio,bps=fast", "TOLMEC_COM1=stdio,bps=fast: bad line speed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        bbs_door::start s;
        s.env = {{"TOLMEC_COM1", c.setting}};
        bbs_door door(dir.path, s);
        EXPECT_EQ(door.wait_exit(), 1);
        const std::string err = door.stderr_text();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // A descriptor that was never passed ends the start, before the session.
        const bool session = c.setting.rfind("fd:", 0) != 0;
        EXPECT_EQ(door.last_screen().find("CARRIER LOST!!") != std::string::npos, session) << door.last_screen();
    }
}

// ---- DOOR.SYS as real packages write it ----------------------------------------------------

TEST_F(BbsSetup, DoorSysVariantsOfTodaysPackagesAreReadByTheirLines) {
    door_sys lf52;
    lf52.end = "\n";
    door_sys lf31_blank;
    lf31_blank.lines = 31;
    lf31_blank.end = "\n";
    door_sys dte;
    dte.baud = "115200";
    dte.dte = "115200";
    door_sys com2;
    com2.com = "COM2:";
    door_sys sub;
    const struct {
        const char* what;
        door_sys file;
        std::string tail;     // bytes after the last line
        const char* status;   // the sysop's first status row: E is line 38's error-free connection
        const char* com;      // the TOLMEC_COMn the caller must be on
    } cases[] = {
        {"52 lines, LF only", lf52, "", "(38400E) ROBIN MARSH - DULUTH, MN", "TOLMEC_COM1"},
        {"31 lines then blank ones, LF only", lf31_blank, "\n\n\n\n", "(38400) ROBIN MARSH - DULUTH, MN", "TOLMEC_COM1"},
        // Text of 5: a six-digit rate is cut, and stays a remote caller's.
        {"a DTE rate of 115200 on lines 2 and 5", dte, "", "(11520E) ROBIN MARSH - DULUTH, MN", "TOLMEC_COM1"},
        {"a DOS-style end of file", sub, "\x1a", "(38400E) ROBIN MARSH - DULUTH, MN", "TOLMEC_COM1"},
        {"the caller on COM2", com2, "", "(38400E) ROBIN MARSH - DULUTH, MN", "TOLMEC_COM2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drop = c.file.bytes() + c.tail;
        e2e::write_file(dir.file("DOOR.SYS"), drop);
        door_on_line line(entry::tcp_port, dir.path, {}, c.com);
        ASSERT_NO_FATAL_FAILURE(visit_and_leave(*line.door));
        EXPECT_EQ(line.door->wait_exit(), 0);
        const std::string last = line.door->last_screen();
        EXPECT_NE(last.find(c.status), std::string::npos) << last;
        EXPECT_TRUE(drop_file_untouched());
    }
}

// ---- DOOR32.SYS: the drop file names the caller's line ---------------------------------------

std::string door32_sys(int comm_type, int handle) {
    return std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nExample BBS 1.0\r\n88\r\nRobin Marsh\r\nrmarsh\r\n30\r\n45\r\n1\r\n2\r\n";
}

// A DOOR32.SYS of comm type 2 in `dir`, its handle a socket that the door started with `s`
// alone inherits: the handle, to be closed once the door runs; the caller's end in `ours`.
int hand_over_socket(const e2e::temp_dir& dir, std::string& drop, bbs_door::start& s, int& ours) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) ADD_FAILURE() << "socketpair";
    ours = pair[0];
    const int theirs = pair[1];
    drop = door32_sys(2, theirs);
    e2e::write_file(dir.file("DOOR32.SYS"), drop);
    s.in_child = [theirs] { fcntl(theirs, F_SETFD, 0); };
    return theirs;
}

// The BBS negotiated telnet with the caller before the handover, and may still stand on
// the line (Synchronet's loopback link): the door sends no negotiation and no IAC at all,
// a byte 255 of its own going as a blank, and still takes a raw client's commands out.
TEST_F(BbsSetup, Door32SocketHandleIsTheCallersTelnetLineWithNoSettingAtAll) {
    e2e::write_file(dir.file("menu.ans"), "MENU\xff" "END\r\n");
    bbs_door::start s;
    int ours = -1;
    const int theirs = hand_over_socket(dir, drop, s, ours);
    s.args = {"DOOR32.SYS"};
    s.env = {{"TOLMEC_LOG", dir.file("calls.log")}};
    bbs_door door(dir.path, s);
    close(theirs);
    door.caller_is(ours);
    const std::string eol("\r\0", 2);
    ASSERT_TRUE(door.read_until("Press any key...."));
    EXPECT_EQ(door.received().find('\xff'), std::string::npos) << "no IAC before the banner";
    door.send("\xff\xfd\x01" + eol);  // a late DO ECHO from a raw client, then Enter
    ASSERT_TRUE(door.read_until("Press (Enter) to continue: "));
    door.send(eol);
    ASSERT_TRUE(door.read_until("MENU END"));
    ASSERT_TRUE(door.read_until("Command? "));
    EXPECT_NE(door.received().find("\x1b["), std::string::npos) << "emulation 1: the caller gets colour";
    door.send("A" + eol);
    ASSERT_TRUE(door.read_until(": "));
    door.send("703" + eol);
    ASSERT_TRUE(door.read_until("End Of List.  Press any key..."));
    EXPECT_NE(door.received().find("703-555-"), std::string::npos);
    door.send(" ");
    ASSERT_TRUE(door.read_until("Command? "));
    ASSERT_NO_FATAL_FAILURE(leave(door, eol));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.received().find('\xff'), std::string::npos) << "no IAC, not even an answer";
    EXPECT_EQ(e2e::read_file(dir.file("DOOR32.SYS")), drop);
    EXPECT_NE(door.last_screen().find("Robin Marsh"), std::string::npos) << door.last_screen();
    const std::string log = e2e::read_file(dir.file("calls.log"));
    EXPECT_NE(log.find("\tline=fd:" + std::to_string(theirs) + ",telnet=negotiated\t"), std::string::npos)
        << "the log names the line the drop file gave: " << log;
    // The sysop reads which line it took, as information: nothing here is amiss.
    EXPECT_EQ(door.stderr_text(), "COM1 = fd:" + std::to_string(theirs) + ",telnet=negotiated, as DOOR32.SYS names it\n");
}

// The caller's character set is one option, whatever names the line: a DOOR32.SYS handle
// too, whose descriptor the sysop never sees. A ,charset= in a line setting wins over it; a
// name that is no character set ends the door before it starts.
TEST_F(BbsSetup, TheCharsetOptionSetsTheCallersLineWhateverNamesIt) {
    e2e::write_file(dir.file("menu.ans"), "MENU\xcd" "END\r\n");
    const std::string question = "\r\xc3\xa9\x1b[6n";
    const struct {
        const char* what;
        std::vector<std::string> options;  // before the drop file; "fd:N" stands for the handle
        e2e::env_list env;
        std::string answer;  // the terminal's, to the question of its character set
        std::string menu;    // as the caller gets it
    } cases[] = {
        {"the option", {"--charset=utf8"}, {}, "", "MENU\xe2\x95\x90" "END"},
        {"the variable", {}, {{"TOLMEC_CHARSET", "UTF8"}}, "", "MENU\xe2\x95\x90" "END"},
        {"the option over the variable", {"--charset=cp437"}, {{"TOLMEC_CHARSET", "utf8"}}, "", "MENU\xcd" "END"},
        {"the line's own over the option", {"--com1=fd:N,charset=cp437", "--charset=utf8"}, {}, "", "MENU\xcd" "END"},
        {"asking the terminal", {"--charset=auto"}, {}, "\x1b[5;2R", "MENU\xe2\x95\x90" "END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bbs_door::start s;
        int ours = -1;
        const int theirs = hand_over_socket(dir, drop, s, ours);
        s.args.clear();
        for (std::string o : c.options) {
            if (const size_t at = o.find("fd:N"); at != std::string::npos) o.replace(at, 4, "fd:" + std::to_string(theirs));
            s.args.push_back(o);
        }
        s.args.push_back("DOOR32.SYS");
        s.env = c.env;
        bbs_door door(dir.path, s);
        close(theirs);
        door.caller_is(ours);
        if (!c.answer.empty()) {
            ASSERT_TRUE(door.read_until(question));
            door.send(c.answer);
        }
        ASSERT_NO_FATAL_FAILURE(reach_menu(door, "\r"));
        EXPECT_NE(door.received().find(c.menu), std::string::npos) << door.received();
        ASSERT_NO_FATAL_FAILURE(leave(door, "\r"));
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.received().find(question) != std::string::npos, !c.answer.empty()) << "asked only for auto";
    }

    const struct {
        std::vector<std::string> args;
        e2e::env_list env;
        std::string err;
    } bad[] = {
        {{"--charset=latin1", "DOOR32.SYS"}, {}, "--charset=latin1: the caller's character set must be cp437, utf8 or auto\n"},
        {{"DOOR32.SYS"}, {{"TOLMEC_CHARSET", "utf-16"}}, "TOLMEC_CHARSET=utf-16: the caller's character set must be cp437, utf8 or auto\n"},
    };
    for (const auto& c : bad) {
        e2e::write_file(dir.file("DOOR32.SYS"), door32_sys(0, 0));
        bbs_door::start s;
        s.args = c.args;
        s.env = c.env;
        bbs_door door(dir.path, s);
        EXPECT_EQ(door.wait_exit(), 1) << c.err;
        EXPECT_EQ(door.stderr_text(), c.err);
    }
}

// Comm type 1: the handle is a serial line the BBS left open (a pty's slave here), taken
// as it is: no telnet, the tty set raw and given back as it came.
TEST_F(BbsSetup, Door32SerialHandleIsTheCallersLineWithoutTelnet) {
    pty_pair pty;
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0) << std::strerror(errno);
    drop = door32_sys(1, slave);
    e2e::write_file(dir.file("DOOR32.SYS"), drop);
    bbs_door::start s;
    s.args = {"DOOR32.SYS"};
    bbs_door door(dir.path, s);  // the slave is inherited: it was opened without close-on-exec
    close(slave);
    door.caller_is(dup(pty.master));
    ASSERT_NO_FATAL_FAILURE(visit_and_leave(door));
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.received().find('\xff'), std::string::npos) << "no telnet on a serial handle";
    EXPECT_TRUE(pty.cooked()) << "the line's settings given back";
}

// ENiGMA's way: handle -1 in the file, the caller on a local port named by TOLMEC_COM1.
TEST_F(BbsSetup, Door32WithTolmecCom1SetTakesTheCallerFromTolmecCom1) {
    drop = door32_sys(2, -1);
    e2e::write_file(dir.file("DOOR32.SYS"), drop);
    bbs_door::start s;
    s.args = {"DOOR32.SYS"};
    door_on_line line(entry::tcp_port, dir.path, s);
    ASSERT_NO_FATAL_FAILURE(visit_and_leave(*line.door));
    EXPECT_EQ(line.door->received().find('\xff'), std::string::npos) << "no telnet: TOLMEC_COM1 says none";
    EXPECT_EQ(line.door->wait_exit(), 0);
}

TEST_F(BbsSetup, Door32HandleThatIsNotOpenEndsWithStatusOneAndSaysSo) {
    const struct {
        int type, handle;
    } cases[] = {{2, 917}, {2, -1}, {1, 917}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.handle));
        e2e::write_file(dir.file("DOOR32.SYS"), door32_sys(c.type, c.handle));
        bbs_door::start s;
        s.args = {"DOOR32.SYS"};
        bbs_door door(dir.path, s);
        EXPECT_EQ(door.wait_exit(), 1);
        const std::string err = door.stderr_text();
        EXPECT_NE(err.find("DOOR32.SYS line 2: comm handle " + std::to_string(c.handle) +
                           " is not an open descriptor, and TOLMEC_COM1 is not set\n"),
                  std::string::npos)
            << err;
    }
}

// A drop file that makes the call local, with nobody at the console (a BBS's node): the
// door would sit unseen until the keyboard timeout. It ends at once with status 1, says
// the drop file made the call local and there is no console, names what in the file does
// not fit its kind, logs the call, and connects nothing to the TOLMEC_COM1 it was given.
TEST_F(BbsSetup, ALocalSessionWithNoConsoleEndsAtOnceAndSaysWhy) {
    e2e::pcboard_sys local_pcboard;  // Local, port 0
    door_sys short_door{"COM0:"};
    short_door.lines = 5;
    door_sys as_callinfo;  // ends before CALLINFO.BBS's port line, 30
    as_callinfo.lines = 29;
    const struct {
        const char* name;
        std::string bytes;
        const char* said;    // the first line on standard error, after the name
        const char* misfit;  // the second, after the name; null: none
    } cases[] = {
        {"DOOR32.SYS", door32_sys(0, 5), "says comm type 0 (a local session), and there is no console for it", nullptr},
        {"DOOR.SYS", door_sys{"COM0:"}.bytes(), "says COM0: (a local session), and there is no console for it", nullptr},
        {"PCBOARD.SYS", local_pcboard.bytes(), "says Local (a local session), and there is no console for it", nullptr},
        {"DOOR.SYS", door32_sys(2, 5), "says no port (a local session), and there is no console for it",
         "its lines 1 and 2 are a DOOR32.SYS comm type and handle, not a port and a speed"},
        {"DOOR.SYS", local_pcboard.bytes(), "says COM0: (a local session), and there is no console for it",
         "it is 128 bytes in the PCBOARD.SYS layout, not a line file"},
        {"DOOR.SYS", "hello\r\n", "says no port (a local session), and there is no console for it",
         "line 1: \"hello\" names no COM port (COM0: to COM4:)"},
        {"DOOR.SYS", door_sys{"Local"}.bytes(), "says no port (a local session), and there is no console for it",
         nullptr},
        {"DOOR.SYS", short_door.bytes(), "says COM0: (a local session), and there is no console for it",
         "it has 5 lines; DOOR.SYS has 31 or 52"},
        {"CALLINFO.BBS", as_callinfo.bytes(), "says no port (a local session), and there is no console for it",
         "line 1: \"COM1:\" is a DOOR.SYS port; CALLINFO.BBS begins with the caller's name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + (c.misfit ? c.misfit : c.said));
        e2e::write_file(dir.file(c.name), c.bytes);
        const std::string log = dir.file("calls.log");
        std::remove(log.c_str());
        const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(ls, 1), 0);
        getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
        bbs_door::start s;
        s.args = {c.name};
        s.env = {{"TOLMEC_COM1", "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port))}, {"TOLMEC_LOG", log}};
        bbs_door door(dir.path, s);
        EXPECT_EQ(door.wait_exit(10), 1);
        std::string want = std::string(c.name) + " " + c.said + "\n";
        if (c.misfit) want += std::string(c.name) + ": " + c.misfit + "\n";
        EXPECT_EQ(door.stderr_text(), want);
        EXPECT_LT(accept(ls, nullptr, nullptr), 0) << "nothing connected to TOLMEC_COM1's port";
        close(ls);
        const std::string logged = e2e::read_file(log);
        EXPECT_NE(logged.find("\treason=open failed\tstatus=1\t"), std::string::npos) << logged;
        EXPECT_NE(logged.find(std::string("\terror=a local session with no console") + (c.misfit ? ": " : "\n") +
                              (c.misfit ? std::string(c.misfit) + "\n" : "")),
                  std::string::npos)
            << logged;
        std::remove(dir.file(c.name).c_str());
    }
}

// Minutes left as BBS packages clamp them for callers without a limit: the caller keeps
// the door, while a real count still runs out. At 60 times the speed each second of the
// test is a minute of the door's; the caller keeps typing, so no inactivity end.
TEST_F(BbsSetup, DoorSysClampedMinutesLeftGiveTheCallerTheDoorAndARealCountRunsOut) {
    const struct {
        const char* minutes;
        const char* seconds;
        bool expires;
    } cases[] = {
        {"2", "120", true},
        {"9999", "599940", false},
        {"32767", "1966020", false},
        {"65535", "3932100", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        door_sys d;
        d.minutes = c.minutes;
        d.seconds = c.seconds;
        use(d);
        bbs_door::start s;
        s.env = {{"TOLMEC_CLOCK_RATE", "60"}};
        door_on_line line(entry::tcp_port, dir.path, s);
        bbs_door& door = *line.door;
        ASSERT_TRUE(door.read_until("Press any key...."));
        door.send("\r");
        ASSERT_TRUE(door.read_until("Press (Enter) to continue: "));
        door.send("\r");
        ASSERT_TRUE(door.read_until("Command? "));
        // Four minutes of the door's clock, a wrong command at a time.
        bool expired = false;
        const auto t = clock_type::now();
        while (seconds_since(t) < 4.5 && !expired) {
            door.send("Q\r");
            door.drain(0.2);
            expired = door.received().find(" Returning to system, time Expired!") != std::string::npos;
            if (!expired && door.received().rfind("press any key..") != std::string::npos) door.send(" ");
        }
        EXPECT_EQ(expired, c.expires);
        if (!expired) {
            door.send("X\r");
            ASSERT_TRUE(door.read_until("Returning to system, Please wait..."));
        }
        EXPECT_EQ(door.wait_exit(), c.expires ? 1 : 0);
    }
}


// ---- Synchronet, as the page sets it up ------------------------------------------------------

// The wrapper script and the command lines of the page's Synchronet section, read from the
// page itself, so that what a sysop copies is what runs here.
struct synchronet_page {
    std::string script;
    std::vector<std::string> commands;  // in the page's order: DOOR.SYS, its 31-line form, DOOR32.SYS, PCBOARD.SYS
};

synchronet_page read_synchronet_page() {
    const std::string page = e2e::read_file(std::string(TOLMEC_DATA) + "/../docs/running-under-bbs-software.md");
    synchronet_page got;
    const size_t from = page.find("\n## Synchronet\n");
    if (from == std::string::npos) {
        ADD_FAILURE() << "the page has no Synchronet section";
        return got;
    }
    std::istringstream section(page.substr(from, page.find("\n## ", from + 1) - from));
    const std::string block = "    ", command = "    command:";
    bool in_script = false;
    for (std::string line; std::getline(section, line);) {
        if (line.rfind(block + "#!/bin/sh", 0) == 0) in_script = true;
        if (in_script && line.rfind(block, 0) == 0) {
            got.script += line.substr(block.size()) + "\n";
            continue;
        }
        in_script = false;
        if (line.rfind(command, 0) == 0) got.commands.push_back(line.substr(line.find_first_not_of(' ', command.size())));
    }
    return got;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Synchronet cuts a command line at 100 characters without a word: every one on the page
// fits, with the drop file's path of a node in the hundreds put in.
TEST_F(BbsSetup, SynchronetCommandLinesOfThePageFitItsLimit) {
    const synchronet_page page = read_synchronet_page();
    ASSERT_EQ(page.commands.size(), 4u);
    EXPECT_NE(page.script.find("exec "), std::string::npos) << page.script;
    for (const auto& c : page.commands) {
        const std::string expanded = replaced(replaced(c, "%f", "/sbbs/node250/PCBOARD.SYS"), "%n", "/sbbs/node250/");
        EXPECT_LE(expanded.size(), 100u) << expanded;
    }
}

// The page's script and command lines run the door as Synchronet starts it: standard I/O on
// a pty with a pipe on standard error that Synchronet would relay to the caller, or the
// DOOR32.SYS handle of a socket. The caller visits and leaves, the call is logged beside
// the script, and nothing reaches the relayed pipe.
TEST_F(BbsSetup, SynchronetEntriesOfThePageCarryAVisit) {
    const synchronet_page page = read_synchronet_page();
    ASSERT_EQ(page.commands.size(), 4u);
    const std::string home = "/sbbs/xtrn/tolmec";
    e2e::write_file(dir.file("run.sh"), replaced(replaced(page.script, "/usr/local/bin/tolmec1d", TOLMEC1D), home, dir.path));
    ASSERT_EQ(chmod(dir.file("run.sh").c_str(), 0755), 0);
    enum class how { stdio, socket };
    const struct {
        const char* what;
        size_t command;
        const char* drop_name;
        how line;
    } cases[] = {
        {"standard I/O, DOOR.SYS by %f", 0, "DOOR.SYS", how::stdio},
        {"standard I/O, the 31-line DOOR.SYS by %n", 1, "DOOR.SYS", how::stdio},
        {"socket, DOOR32.SYS", 2, "DOOR32.SYS", how::socket},
        {"standard I/O, PCBOARD.SYS", 3, "PCBOARD.SYS", how::stdio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::temp_dir node;  // Synchronet's node directory, where it writes the drop file
        std::remove(dir.file("calls.log").c_str());
        int pair[2] = {-1, -1};
        if (c.line == how::socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        }
        const std::string drop_path = node.file(c.drop_name);
        if (c.line == how::socket) {
            e2e::write_file(drop_path, door32_sys(2, pair[1]));
        } else if (std::string(c.drop_name) == "PCBOARD.SYS") {
            e2e::pcboard_sys sys;
            sys.connect_speed = "2400";
            sys.port_digit = '1';
            sys.write(drop_path);
        } else {
            door_sys d;
            d.lines = c.command == 1 ? 31 : 52;
            e2e::write_file(drop_path, d.bytes());
        }

        std::istringstream words(replaced(replaced(page.commands[c.command], "%f", drop_path), "%n", node.path + "/"));
        bbs_door::start s;
        s.args.clear();
        for (std::string w; words >> w;) s.args.push_back(w);
        ASSERT_FALSE(s.args.empty());
        s.program = replaced(s.args.front(), home, dir.path);
        s.args.erase(s.args.begin());

        std::unique_ptr<pty_pair> pty;
        if (c.line == how::stdio) {
            // The pty on standard input and output; standard error stays the test's pipe.
            pty = std::make_unique<pty_pair>();
            const std::string slave = pty->slave;
            s.in_child = [slave] {
                setsid();
                const int fd = open(slave.c_str(), O_RDWR);
                ioctl(fd, TIOCSCTTY, 0);
                dup2(fd, 0);
                dup2(fd, 1);
                if (fd > 2) close(fd);
            };
        } else {
            const int theirs = pair[1];
            s.in_child = [theirs] { fcntl(theirs, F_SETFD, 0); };
        }
        bbs_door door(dir.path, s);
        if (c.line == how::stdio) {
            door.caller_is(dup(pty->master));
        } else {
            close(pair[1]);
            door.caller_is(pair[0]);
        }
        ASSERT_NO_FATAL_FAILURE(visit_and_leave(door));
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.stderr_text(), "") << "what the door writes on standard error goes to the script's log";
        const std::string log = e2e::read_file(dir.file("calls.log"));
        EXPECT_NE(log.find("\treason=normal\t"), std::string::npos) << log;
    }
}

}  // namespace
