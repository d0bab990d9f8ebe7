// The call log (TOLMEC_LOG): the line each way out of a call appends, nodes sharing the
// file, and a log that can't be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using fields = std::map<std::string, std::string>;

const char* const field_order[] = {"start", "end", "node", "caller", "drop", "line", "minutes", "reason", "status"};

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

    // A 2400 bps caller on COM1 (the harness's socket) at the main menu.
    std::unique_ptr<e2e::door_run> caller_at_menu(const std::string& drop_file, uint8_t node,
                                                  const e2e::env_list& env = {}) {
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.node = node;
        sys.write(dir.file(drop_file));
        e2e::run_options options;
        options.env = {{"TOLMEC_LOG", log}, {"TOLMEC_CLOCK_START", "2026-12-22T14:05:00"}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        auto door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{drop_file}, dir.path, options);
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

// A log that can't take the line: the sysop is told once on standard error, and the call
// ends as it would have.
TEST_F(CallLog, AnUnwritableLogIsToldOnceAndTheCallEndsAsUsual) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string path;
        const char* why;
    } cases[] = {
        {"a directory", dir.path, "Is a directory"},
        {"a missing folder", dir.file("gone/calls.log"), "No such file or directory"},
        {"a FIFO nobody reads", dir.file("fifo"), "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = c.path;
        auto door = caller_at_menu("PCBOARD.SYS", 1);
        door->send("X\r");
        EXPECT_EQ(door->wait_exit(), 0);
        const std::string err = door->stderr_text();
        const std::string told = "TOLMEC_LOG=" + c.path + ": cannot write: " + c.why + "\n";
        EXPECT_NE(err.find(told), std::string::npos) << err;
        EXPECT_EQ(err.find("TOLMEC_LOG="), err.rfind("TOLMEC_LOG=")) << err;
    }
}

}  // namespace
