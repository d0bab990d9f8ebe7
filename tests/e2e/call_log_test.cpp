// The call log (TOLMEC_LOG): the line each way out of a call appends, nodes sharing the
// file, and a log that can't be written.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using fields = std::map<std::string, std::string>;

const char* const field_order[] = {"start",  "end",    "node",   "caller",  "drop", "line",
                                   "minutes", "reason", "status", "charset", "error"};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One line's fields by key; a line out of shape fails the test and gives none.
fields parse(const std::string& line) {
    fields f;
    std::istringstream in(line);
    size_t n = 0;
    for (std::string part; std::getline(in, part, '\t'); ++n) {
        const size_t eq = part.find('=');
        if (n >= std::size(field_order) || eq == std::string::npos || part.substr(0, eq) != field_order[n]) {
            ADD_FAILURE() << "field " << n << " out of place: " << line;
            return {};
        }
        f[part.substr(0, eq)] = part.substr(eq + 1);
    }
    EXPECT_EQ(n, std::size(field_order)) << line;
    return f;
}

struct CallLog : ::testing::Test {
    e2e::temp_dir dir;
    std::string log = dir.file("calls.log");

    void SetUp() override { e2e::copy_sample_data(dir.path); }

    // A 2400 bps caller on COM1 (the harness's socket, unless `options` say otherwise),
    // the door started with `args` before the drop file.
    std::unique_ptr<e2e::door_run> start(const std::string& drop_file, uint8_t node, e2e::run_options options = {},
                                         const std::vector<std::string>& args = {}) {
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.node = node;
        sys.write(dir.file(drop_file));
        options.env.insert(options.env.begin(), {{"TOLMEC_LOG", log}, {"TOLMEC_CLOCK_START", "2026-12-22T14:05:00"}});
        std::vector<std::string> argv = args;
        argv.push_back(drop_file);
        return std::make_unique<e2e::door_run>(TOLMEC1P, argv, dir.path, options);
    }

    // As start(), then on to the main menu.
    std::unique_ptr<e2e::door_run> caller_at_menu(const std::string& drop_file, uint8_t node,
                                                  const e2e::env_list& env = {}) {
        e2e::run_options options;
        options.env = env;
        auto door = start(drop_file, node, options);
        EXPECT_TRUE(door->read_until("Press any key....")) << door->stderr_text();
        door->send(" ");
        EXPECT_TRUE(door->read_until("Press (Enter) to continue: "));
        door->send("\r");
        EXPECT_TRUE(door->read_until("Command? "));
        return door;
    }
};

// Every way out appends one line that names it, the caller's whole name as the drop file
// gave it, and the status the program really exits with.
TEST_F(CallLog, EachWayOutAppendsItsLine) {
    const struct {
        const char* reason;
        const char* clock_rate;
        void (*end)(e2e::door_run& door);
        int status;
    } cases[] = {
        {"normal", "1", [](e2e::door_run& door) { door.send("X\r"); }, 0},
        {"carrier lost", "10", [](e2e::door_run& door) { door.close_caller(); }, 1},
        {"keyboard timeout", "300", [](e2e::door_run&) {}, 1},  // five idle minutes in a second
        {"signal", "1", [](e2e::door_run& door) { kill(door.pid(), SIGTERM); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::remove(log.c_str());
        auto door = caller_at_menu("PCBOARD.SYS", 3, {{"TOLMEC_CLOCK_RATE", c.clock_rate}});
        c.end(*door);
        EXPECT_EQ(door->wait_exit(), c.status) << door->stderr_text();
        const auto lines = lines_of(e2e::read_file(log));
        ASSERT_EQ(lines.size(), 1u) << e2e::read_file(log);
        fields f = parse(lines[0]);
        EXPECT_EQ(f["start"].substr(0, 17), "2026-12-22T14:05:") << lines[0];
        EXPECT_EQ(f["end"].substr(0, 14), "2026-12-22T14:") << lines[0];
        EXPECT_GE(f["end"], f["start"]) << lines[0];
        EXPECT_EQ(f["node"], "3");
        EXPECT_EQ(f["caller"], "PAT Q CALLER");
        EXPECT_EQ(f["drop"], "PCBOARD.SYS");
        EXPECT_EQ(f["line"].substr(0, 3), "fd:") << lines[0];
        EXPECT_EQ(f["reason"], c.reason);
        EXPECT_EQ(f["status"], std::to_string(c.status));
        EXPECT_EQ(f["charset"], "cp437");
        EXPECT_EQ(f["error"], "");
        if (std::string(c.reason) == "keyboard timeout") EXPECT_GE(std::stoi(f["minutes"]), 5) << lines[0];
        else EXPECT_EQ(f["minutes"], "0") << lines[0];
    }
}

// Two nodes on one log, ending together: each line whole, neither torn by the other.
TEST_F(CallLog, TwoNodesEachAppendOneWholeLine) {
    for (const char* d : {"node1", "node2"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
    auto first = caller_at_menu("node1/PCBOARD.SYS", 1);
    auto second = caller_at_menu("node2/PCBOARD.SYS", 2);
    first->send("X\r");
    second->send("X\r");
    EXPECT_EQ(first->wait_exit(), 0);
    EXPECT_EQ(second->wait_exit(), 0);
    std::map<std::string, std::string> drop_by_node;
    for (const auto& line : lines_of(e2e::read_file(log))) {
        fields f = parse(line);
        drop_by_node[f["node"]] += f["drop"];
    }
    EXPECT_EQ(drop_by_node, (std::map<std::string, std::string>{{"1", "node1/PCBOARD.SYS"}, {"2", "node2/PCBOARD.SYS"}}));
}

// A log that can't take the line: the sysop is told once on standard error, under the
// name the sysop gave it (the option, when the path came from --log=), and the call ends
// as it would have.
TEST_F(CallLog, AnUnwritableLogIsToldOnceAndTheCallEndsAsUsual) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string path;
        const char* why;
        bool by_option;
    } cases[] = {
        {"a directory", dir.path, "Is a directory", false},
        {"a missing folder", dir.file("gone/calls.log"), "No such file or directory", false},
        {"a FIFO nobody reads", dir.file("fifo"), "not a regular file", false},
        {"a directory given by --log=", dir.path, "Is a directory", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.by_option) {
            log = dir.file("calls.log");  // the variable names a good file: the option wins
            args = {"--log=" + c.path};
        } else {
            log = c.path;
        }
        auto door = start("PCBOARD.SYS", 1, {}, args);
        ASSERT_TRUE(e2e::to_menu(*door)) << door->stderr_text();
        door->send("X\r");
        EXPECT_EQ(door->wait_exit(), 0);
        const std::string err = door->stderr_text();
        const std::string name = c.by_option ? "--log=" : "TOLMEC_LOG=";
        const std::string told = name + c.path + ": cannot write: " + c.why + "\n";
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_EQ(err.find(name), err.rfind(name)) << err;
        if (c.by_option) {
            EXPECT_EQ(err.find("TOLMEC_LOG="), std::string::npos) << err;
            EXPECT_FALSE(e2e::file_exists(log)) << "the variable's file was written";
        }
    }
}

// A log with no room for the whole line (here a file size limit) keeps none of it: the
// next call's line starts on a line of its own.
TEST_F(CallLog, ALineThatDoesNotFitLeavesNoFragment) {
    const std::string before = std::string(499, '#') + "\n";  // 12 bytes short of ulimit -f 1
    e2e::write_file(log, before);
    e2e::pcboard_sys sys;
    sys.connect_speed = "2400";
    sys.port_digit = '1';
    sys.write(dir.file("PCBOARD.SYS"));
    e2e::run_options options;
    options.env = {{"TOLMEC_LOG", log}};
    auto limited = std::make_unique<e2e::door_run>(
        "/bin/sh", std::vector<std::string>{"-c", "ulimit -f 1 && exec \"$0\" PCBOARD.SYS", TOLMEC1P}, dir.path,
        options);
    ASSERT_TRUE(e2e::to_menu(*limited)) << limited->stderr_text();
    limited->send("X\r");
    EXPECT_EQ(limited->wait_exit(), 0);
    EXPECT_NE(limited->stderr_text().find("TOLMEC_LOG=" + log + ": cannot write: "), std::string::npos)
        << limited->stderr_text();
    EXPECT_EQ(e2e::read_file(log), before);

    auto next = caller_at_menu("PCBOARD.SYS", 2);
    next->send("X\r");
    EXPECT_EQ(next->wait_exit(), 0);
    const auto lines = lines_of(e2e::read_file(log));
    ASSERT_EQ(lines.size(), 2u) << e2e::read_file(log);
    EXPECT_EQ(lines[0], std::string(499, '#'));
    EXPECT_EQ(parse(lines[1])["node"], "2") << lines[1];
}

// A line that never opened is no caller who hung up: the log says `line error`, and
// has no character set to tell.
TEST_F(CallLog, ALineThatCannotOpenIsALineError) {
    // Bound and not listening: a connection to it is refused.
    const int refuser = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(refuser, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(refuser, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(refuser, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string refused = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const struct {
        const char* name;
        std::string line;
    } cases[] = {
        {"a refused connection", refused},
        {"a bad character set", refused + ",charset=klingon"},
        {"a socket that is not there", "unix:" + dir.file("no-such-socket")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        e2e::run_options options;
        options.caller = false;
        options.env = {{"TOLMEC_COM1", c.line}};
        auto door = start("PCBOARD.SYS", 1, options);
        EXPECT_EQ(door->wait_exit(), 1) << door->stderr_text();
        const auto lines = lines_of(e2e::read_file(log));
        ASSERT_EQ(lines.size(), 1u) << e2e::read_file(log);
        fields f = parse(lines[0]);
        EXPECT_EQ(f["reason"], "line error") << lines[0];
        EXPECT_EQ(f["line"], c.line) << lines[0];
        EXPECT_EQ(f["charset"], "") << lines[0];
    }
    close(refuser);
}

// `auto` asks the caller's terminal: the log keeps what it chose.
TEST_F(CallLog, TheCharsetAutoChoseIsLogged) {
    const struct {
        const char* answer;  // the cursor report after the probe's two-byte character
        const char* charset;
    } cases[] = {
        {"\x1b[1;2R", "utf8"},
        {"\x1b[1;3R", "cp437"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        std::remove(log.c_str());
        e2e::run_options options;
        options.caller_line_options = ",charset=auto";
        auto door = start("PCBOARD.SYS", 1, options);
        ASSERT_TRUE(door->read_until("\x1b[6n")) << door->stderr_text();
        door->send(c.answer);
        ASSERT_TRUE(e2e::to_menu(*door)) << door->stderr_text();
        door->send("X\r");
        EXPECT_EQ(door->wait_exit(), 0);
        const auto lines = lines_of(e2e::read_file(log));
        ASSERT_EQ(lines.size(), 1u) << e2e::read_file(log);
        fields f = parse(lines[0]);
        EXPECT_EQ(f["charset"], c.charset) << lines[0];
        EXPECT_EQ(f["reason"], "normal") << lines[0];
    }
}

// SIGTERM while the line is still being opened (a terminal asked for its character set,
// a port waiting for its caller) ends the call as every other end does: with its line.
TEST_F(CallLog, ASignalWhileTheLineOpensIsLogged) {
    const struct {
        const char* name;
        std::string line_options;  // after the harness's caller; empty: a listen: line instead
        int signal;
    } cases[] = {
        {"SIGTERM during the charset probe", ",charset=auto", SIGTERM},
        {"SIGTERM waiting for a caller", "", SIGTERM},
        {"SIGHUP waiting for a caller", "", SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        e2e::run_options options;
        if (c.line_options.empty()) {
            options.caller = false;
            options.env = {{"TOLMEC_COM1", "listen:127.0.0.1:0"}};
        } else {
            options.caller_line_options = c.line_options;
        }
        auto door = start("PCBOARD.SYS", 1, options);
        if (c.line_options.empty()) {
            for (int i = 0; i < 500 && door->stderr_text().find("waiting for a caller on") == std::string::npos; ++i)
                usleep(10000);
            ASSERT_NE(door->stderr_text().find("waiting for a caller on"), std::string::npos) << door->stderr_text();
        } else {
            ASSERT_TRUE(door->read_until("\x1b[6n")) << door->stderr_text();
        }
        door->signal(c.signal);
        EXPECT_EQ(door->wait_exit(), 1) << door->stderr_text();
        const auto lines = lines_of(e2e::read_file(log));
        ASSERT_EQ(lines.size(), 1u) << e2e::read_file(log) << door->stderr_text();
        EXPECT_EQ(parse(lines[0])["reason"], "signal") << lines[0];
    }
}

// A drop file that cannot be opened or read: the sysop hears why, on a line of its own after
// the message, and the log has the call with that reason; the door never got to a line.
TEST_F(CallLog, ADropFileThatCannotBeReadIsLoggedWithWhy) {
    const std::string door32 = "2\n7\n38400\nMystic\n31\nDana Reyes\ndreyes\n50\nsixty\n1\n3\n";
    const struct {
        const char* name;
        const char* bytes;  // null: no such file
        const char* message;
        const char* why;
    } cases[] = {
        {"DOOR.SYS", nullptr, "ERROR: Unable to open: DOOR.SYS", "No such file or directory"},
        {"DOOR32.SYS", door32.c_str(), "Error reading: DOOR32.SYS",
         "line 9 (minutes left): \"sixty\" is not a number of 0 or more"},
        {"PCBOARD.SYS", "", "Error reading: PCBOARD.SYS", "the file is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        std::remove(dir.file(c.name).c_str());
        if (c.bytes) e2e::write_file(dir.file(c.name), c.bytes);
        e2e::run_options options;
        options.env = {{"TOLMEC_LOG", log}};
        e2e::door_run door(TOLMEC1P, {c.name}, dir.path, options);
        EXPECT_EQ(door.wait_exit(), 1);
        const std::string err = door.stderr_text();
        EXPECT_NE(err.find(std::string(c.message) + "\n" + c.name + ": " + c.why + "\n"), std::string::npos) << err;
        EXPECT_EQ(door.received(), "") << "the caller hears nothing of it";
        const auto lines = lines_of(e2e::read_file(log));
        ASSERT_EQ(lines.size(), 1u) << e2e::read_file(log);
        fields f = parse(lines[0]);
        EXPECT_EQ(f["reason"], "open failed") << lines[0];
        EXPECT_EQ(f["status"], "1") << lines[0];
        EXPECT_EQ(f["drop"], c.name) << lines[0];
        EXPECT_EQ(f["line"], "") << lines[0];
        EXPECT_EQ(f["error"], c.why) << lines[0];
    }
}

}  // namespace
