// The kit as a door author gets it: installed into a prefix of its own, a door built on it
// with CMake (examples/oneliners) and one with pkg-config (examples/hello), and the
// one-liner wall run as a BBS runs it, on a socket, on telnet with UTF-8 and on two nodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string source_dir = fs::path(TOLMEC_DATA).parent_path().string();

// What a shell command printed, and whether it succeeded.
bool shell(const std::string& command, std::string* output = nullptr) {
    static int n = 0;
    const std::string out = (fs::temp_directory_path() / ("kit_test_" + std::to_string(::getpid()) + "_" +
                                                         std::to_string(n++))).string();
    const int rc = std::system(("(" + command + ") >" + e2e::shell_quote(out) + " 2>&1").c_str());
    if (output) *output = e2e::read_file(out);
    fs::remove(out);
    return rc == 0;
}

// One install and one build of each door for the whole suite: the slow part, done once.
struct kit_install {
    e2e::temp_dir prefix, build;
    std::string oneliners, hello, log;
    bool ok = false;

    kit_install() {
        const std::string cmake = e2e::shell_quote(TOLMEC_CMAKE);
        const std::string pc_path = "PKG_CONFIG_PATH=" + e2e::shell_quote(prefix.path + "/lib/pkgconfig");
        std::string out;
        ok = shell(cmake + " --install " + e2e::shell_quote(TOLMEC_BUILD_DIR) + " --prefix " + e2e::shell_quote(prefix.path), &out);
        log += out;
        // The example's own tree, finding the kit by the prefix alone.
        ok = ok && shell(cmake + " -S " + e2e::shell_quote(source_dir + "/examples/oneliners") + " -B " + e2e::shell_quote(build.file("ol")) +
                             " -DCMAKE_PREFIX_PATH=" + e2e::shell_quote(prefix.path) + " -DCMAKE_BUILD_TYPE=Release",
                         &out);
        log += out;
        ok = ok && shell(cmake + " --build " + e2e::shell_quote(build.file("ol")) + " -j8", &out);
        log += out;
        hello = build.file("hello");
        ok = ok && shell(pc_path + " c++ " + e2e::shell_quote(source_dir + "/examples/hello/hello.cpp") + " -o " + e2e::shell_quote(hello) +
                             " $(" + pc_path + " pkg-config --cflags --libs tolmecdoor)",
                         &out);
        log += out;
        oneliners = build.file("ol/oneliners");
    }
    std::string lib(const std::string& name) const { return prefix.path + "/lib/" + name; }
};

kit_install& kit() {
    static kit_install k;
    return k;
}

// The guide's example door NAME, as a door author copies it: the fenced block of
// docs/toolkit.md whose first line is "// example: NAME", built with pkg-config against the
// installed kit, once. Empty (the reason reported) when the guide has no such block or it
// does not build.
std::string guide_door(const std::string& name) {
    static std::map<std::string, std::string> built;
    if (const auto found = built.find(name); found != built.end()) return found->second;
    std::string& program = built[name];
    const std::string guide = e2e::read_file(source_dir + "/docs/toolkit.md");
    const std::string fence = "```cpp\n";
    const size_t at = guide.find(fence + "// example: " + name + "\n");
    if (at == std::string::npos) {
        ADD_FAILURE() << "docs/toolkit.md has no example " << name;
        return program;
    }
    const size_t text = at + fence.size();
    const size_t end = guide.find("\n```\n", text);
    const std::string source = kit().build.file(name + ".cpp");
    e2e::write_file(source, guide.substr(text, end == std::string::npos ? std::string::npos : end + 1 - text));
    const std::string pc_path = "PKG_CONFIG_PATH=" + e2e::shell_quote(kit().prefix.path + "/lib/pkgconfig");
    const std::string binary = kit().build.file(name);
    std::string out;
    if (shell(pc_path + " c++ -Wall -Wextra -Werror " + e2e::shell_quote(source) + " -o " + e2e::shell_quote(binary) +
                  " $(" + pc_path + " pkg-config --cflags --libs tolmecdoor)",
              &out))
        program = binary;
    else
        ADD_FAILURE() << "the guide's " << name << " does not build:\n" << out;
    return program;
}

// A door run from the prefix as built: the loader finds the library there. A case may
// put options on the caller's line, or start the door's clock on a day of its own.
e2e::run_options from_prefix(const std::string& line_options = "", const char* clock_start = nullptr) {
    e2e::run_options o;
    o.env = {{"LD_LIBRARY_PATH", kit().prefix.path + "/lib"}};
    if (clock_start) o.env.push_back({"TOLMEC_CLOCK_START", clock_start});
    o.caller_line_options = line_options;
    return o;
}
constexpr const char* christmas = "2026-12-25T10:00:00";

class Kit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kit().ok) << kit().log; }
};

// A caller's drop files, each naming COM1 (the caller's socket) for a remote caller.
std::string door_sys() { return e2e::read_file(std::string(TOLMEC_DATA) + "/dropfiles/DOOR.SYS"); }
std::string door32_sys() {
    // Comm type 2 with no handle: the BBS leaves the line to TOLMEC_COM1.
    return "2\r\n-1\r\n38400\r\nExample BBS 1.0\r\n88\r\nRobin Marsh\r\nrmarsh\r\n30\r\n45\r\n1\r\n2\r\n";
}
std::string pcboard_sys() {
    e2e::pcboard_sys p;
    p.connect_speed = "2400";
    p.port_digit = '1';
    return p.bytes();
}

std::string wall_line(const std::string& name, const std::string& text) { return name + "\t2026-12-01\t" + text + "\r\n"; }

// The wall's lines as the file holds them, one string each.
std::vector<std::string> lines_of(const std::string& contents) {
    std::vector<std::string> out;
    for (size_t at = 0; at < contents.size();) {
        const size_t end = contents.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(contents.substr(at));
            break;
        }
        out.push_back(contents.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// One visit: reads the wall, adds `text` (even an empty one), leaves; the exit status.
int visit(e2e::door_run& door, const std::string& text) {
    if (!door.read_until("Add a line of your own? ")) return -1;
    door.send("Y\r");
    if (!door.read_until("> ")) return -1;
    door.send(text + "\r");
    if (!door.read_until("Press any key to return to the board...")) return -1;
    door.send(" ");
    return door.wait_exit();
}

// The sample DOOR.SYS with the caller's page length set.
std::string door_sys_with_page_length(int rows) {
    std::string d = door_sys();
    const size_t at = d.find("GR\r\n23\r\n");
    if (at != std::string::npos) d.replace(at, 8, "GR\r\n" + std::to_string(rows) + "\r\n");
    return d;
}

}  // namespace

TEST_F(Kit, InstallGivesBothLibrariesTheHeadersPkgConfigAndTheCMakePackage) {
    for (const char* f : {"libtolmecdoor.a", "libtolmecdoor.so", "libtolmecdoor_test.a", "pkgconfig/tolmecdoor.pc",
                          "cmake/TolmecDoor/TolmecDoorConfig.cmake", "cmake/TolmecDoor/TolmecDoorConfigVersion.cmake"})
        EXPECT_TRUE(e2e::file_exists(kit().lib(f))) << f;
    std::string out;
    ASSERT_TRUE(shell("readelf -d " + e2e::shell_quote(kit().lib("libtolmecdoor.so")), &out)) << out;
    EXPECT_NE(out.find("[libtolmecdoor.so.1]"), std::string::npos) << "the SONAME carries the kit's major: " << out;

    // The headers a door sees are the kit's alone, and name nothing of the machine.
    std::set<std::string> headers;
    for (const auto& e : fs::directory_iterator(kit().prefix.path + "/include/tolmec")) {
        const std::string name = e.path().filename().string();
        headers.insert(name);
        const std::string text = e2e::read_file(e.path().string());
        for (const char* internal : {"#include \"pc/", "#include \"door/", "pc::", "door_state", "uart", "reset_",
                                     "saved_vector", "set_vector", "regs", "irq"})
            EXPECT_EQ(text.find(internal), std::string::npos) << name << " names " << internal;
    }
    EXPECT_EQ(headers, (std::set<std::string>{"door.hpp", "files.hpp", "format.hpp", "keys.hpp", "menu.hpp",
                                              "pager.hpp", "screen.hpp", "test.hpp", "version.hpp"}));
    EXPECT_EQ(fs::directory_iterator(kit().prefix.path + "/include")->path().filename(), "tolmec")
        << "nothing installed beside include/tolmec/";
}

// The test board is the test library's: a door linked with the library alone carries none
// of it. The same look at the test library finds it, so the look can see.
TEST_F(Kit, TheLibraryHoldsNoTestBoardSymbol) {
    const std::string test_board = "grep -E 'pc::test::|tolmec::test::'";
    std::string out;
    for (const char* lib : {"libtolmecdoor.a", "libtolmecdoor.so"}) {
        ASSERT_TRUE(shell("nm -C --defined-only " + e2e::shell_quote(kit().lib(lib)), &out)) << out;
        EXPECT_NE(out.find("tolmec::session::read_key"), std::string::npos) << lib << " has the kit";
        EXPECT_FALSE(shell("nm -C --defined-only " + e2e::shell_quote(kit().lib(lib)) + " | " + test_board, &out))
            << lib << ":\n" << out;
    }
    EXPECT_TRUE(shell("nm -C --defined-only " + e2e::shell_quote(kit().lib("libtolmecdoor_test.a")) + " | " + test_board, &out));
}

// On a plain socket and on telnet with UTF-8: the door knows which the caller is sent.
TEST_F(Kit, TheHelloDoorBuiltWithPkgConfigGreetsTheCaller) {
    const struct {
        const char* line_options;
        const char* told;
    } cases[] = {
        {"", "minutes left on node 1, in CP437."},
        {",telnet,charset=utf8", "minutes left on node 1, in UTF-8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line_options);
        e2e::temp_dir dir;
        e2e::write_file(dir.file("DOOR.SYS"), door_sys());
        e2e::door_run door(kit().hello, {"DOOR.SYS"}, dir.path, from_prefix(c.line_options));
        // The line tells no size (this caller keeps its window to itself): a kit door asks
        // the terminal, and the answer is no key.
        ASSERT_TRUE(door.read_until("\x1b[s\x1b[999;999H\x1b[6n\x1b[u"));
        door.send("\x1b[30;100R");
        ASSERT_TRUE(door.read_until("Hello, PAT!"));
        ASSERT_TRUE(door.read_until(c.told));
        ASSERT_TRUE(door.read_until("Do you like doors? "));
        door.send("Y\r");
        ASSERT_TRUE(door.read_until("So do we."));
        ASSERT_TRUE(door.read_until("What is your favourite BBS? "));
        door.send("Tolmec\r");
        ASSERT_TRUE(door.read_until("Tolmec it is. Press any key..."));
        door.send(" ");
        EXPECT_EQ(door.wait_exit(), 0);
        EXPECT_EQ(door.received().find("30;100"), std::string::npos) << "the answer was taken as keys";
    }
}

// The other two ways in, each through the CMake package: the static library, with nothing
// to load at run time, and the test board, with the wall's own tests on it.
TEST_F(Kit, AStaticDoorAndTheWallsTestsOnTheTestBoardBuildWithTheCMakePackage) {
    e2e::temp_dir project;
    e2e::write_file(project.file("CMakeLists.txt"),
                    "cmake_minimum_required(VERSION 3.20)\n"
                    "project(consumer LANGUAGES CXX)\n"
                    "find_package(TolmecDoor 1.0 REQUIRED)\n"
                    "add_executable(hello_static " + source_dir + "/examples/hello/hello.cpp)\n"
                    "target_link_libraries(hello_static PRIVATE TolmecDoor::door_static)\n");
    const std::string cmake = e2e::shell_quote(TOLMEC_CMAKE);
    const std::string prefix = " -DCMAKE_PREFIX_PATH=" + e2e::shell_quote(kit().prefix.path);
    const auto build = [&](const std::string& source, const std::string& dir, const std::string& options) {
        std::string out;
        const bool ok = shell(cmake + " -S " + e2e::shell_quote(source) + " -B " + e2e::shell_quote(dir) + prefix +
                                  options + " && " + cmake + " --build " + e2e::shell_quote(dir) + " -j8",
                              &out);
        EXPECT_TRUE(ok) << out;
        return ok;
    };
    ASSERT_TRUE(build(project.path, project.file("static"), ""));
    ASSERT_TRUE(build(source_dir + "/examples/oneliners", project.file("tests"), " -DONELINERS_TESTS=ON"));
    // No LD_LIBRARY_PATH: a door linked statically runs where the kit is not installed.
    std::string out;
    ASSERT_TRUE(shell(e2e::shell_quote(project.file("static/hello_static")) + " --version", &out)) << out;
    EXPECT_EQ(out, "hello 1.0\n");
    // The test links the shared library, found by the rpath CMake gave it.
    EXPECT_TRUE(shell(e2e::shell_quote(project.file("tests/oneliners_test")), &out)) << out;
    EXPECT_NE(out.find("[  PASSED  ] 4 tests."), std::string::npos) << out;
}

// Every drop file a BBS hands over: the caller reads the newest 20 lines and adds one, which
// lands at the end of the wall with the caller's name and the day.
TEST_F(Kit, OnelinersOnASocketShowsTheLastTwentyLinesAndAddsOneOnEveryDropFile) {
    const struct {
        const char* drop_file;
        std::string bytes;
        const char* name;
    } cases[] = {
        {"DOOR.SYS", door_sys(), "PAT SAMPLE"},
        {"DOOR32.SYS", door32_sys(), "Robin Marsh"},
        {"PCBOARD.SYS", pcboard_sys(), "PAT Q"},  // the toolkit keeps two words of the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop_file);
        e2e::temp_dir dir;
        e2e::write_file(dir.file(c.drop_file), c.bytes);
        std::string wall;
        for (int i = 1; i <= 25; ++i) wall += wall_line("CALLER " + std::to_string(i), "line number " + std::to_string(i) + ".");
        e2e::write_file(dir.file("ONELINER.DAT"), wall);
        e2e::door_run door(kit().oneliners, {c.drop_file}, dir.path, from_prefix("", christmas));
        ASSERT_TRUE(door.read_until("One-liners: what the callers of this board have to say"));
        ASSERT_TRUE(door.read_until("Add a line of your own? "));
        const std::string shown = door.received();
        EXPECT_EQ(shown.find("line number 5."), std::string::npos) << "only the newest 20";
        EXPECT_NE(shown.find("line number 6."), std::string::npos);
        EXPECT_NE(shown.find("line number 25."), std::string::npos);
        EXPECT_NE(shown.find("\x1b[1;36;40mCALLER 25 "), std::string::npos) << "names in colour";
        door.send("Y\r");
        ASSERT_TRUE(door.read_until("> "));
        door.send("Greetings from the kit!\r");
        ASSERT_TRUE(door.read_until("Greetings from the kit!"));
        ASSERT_TRUE(door.read_until("Press any key to return to the board..."));
        door.send(" ");
        EXPECT_EQ(door.wait_exit(), 0);
        const auto lines = lines_of(e2e::read_file(dir.file("ONELINER.DAT")));
        ASSERT_EQ(lines.size(), 26u);
        EXPECT_EQ(lines.back(), std::string(c.name) + "\t2026-12-25\tGreetings from the kit!");
    }
}

// What a caller may not put on the wall never reaches the file.
TEST_F(Kit, OnelinersKeepsNoControlByteAndNoMoreThanSixtyCharacters) {
    const std::string sixty(60, 'x');
    const struct {
        std::string typed;
        std::string said;
        std::string stored;  // empty: nothing added
    } cases[] = {
        // The editor keeps no control byte; DEL rubs out, as Backspace does.
        {"no\x01 con\x02trol\x1b bytes\x7fS", "no control byteS", "no control byteS"},
        {"", "Nothing added.", ""},
        {sixty + "TOOLONG", sixty + "\a", sixty},  // the editor rings and stops at 60
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        e2e::temp_dir dir;
        e2e::write_file(dir.file("DOOR.SYS"), door_sys());
        e2e::door_run door(kit().oneliners, {"DOOR.SYS"}, dir.path, from_prefix());
        EXPECT_EQ(visit(door, c.typed), 0);
        EXPECT_NE(door.received().find(c.said), std::string::npos) << door.received();
        const auto lines = lines_of(e2e::read_file(dir.file("ONELINER.DAT")));
        if (c.stored.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.size();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(0, 11), "PAT SAMPLE\t");
            EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), c.stored);
        }
    }
}

// A telnet caller whose terminal is UTF-8: the CP437 rule and an accented letter on the
// wall reach them as their UTF-8 characters, and what they add is stored.
TEST_F(Kit, OnelinersOnTelnetWithUtf8ShowsTheWallRight) {
    e2e::temp_dir dir;
    e2e::write_file(dir.file("DOOR.SYS"), door_sys());
    e2e::write_file(dir.file("ONELINER.DAT"), wall_line("CALLER", "Caf\x82 au lait"));
    e2e::door_run door(kit().oneliners, {"DOOR.SYS"}, dir.path, from_prefix(",telnet,charset=utf8"));
    ASSERT_TRUE(door.read_until("Add a line of your own? "));
    const std::string shown = door.received();
    EXPECT_EQ(shown.substr(0, 3), "\xff\xfb\x01") << "the line does telnet: WILL ECHO first";
    EXPECT_NE(shown.find("Caf\xC3\xA9 au lait"), std::string::npos) << "CP437 82h as U+00E9";
    std::string rule;
    for (int i = 0; i < 78; ++i) rule += "\xE2\x94\x80";  // U+2500
    EXPECT_NE(shown.find(rule), std::string::npos) << "CP437 C4h as U+2500";
    EXPECT_EQ(shown.find('\xC4'), std::string::npos) << "no CP437 byte goes out as it stands";
    door.send("Y\r\n");
    ASSERT_TRUE(door.read_until("> "));
    door.send("Over telnet\r\n");
    ASSERT_TRUE(door.read_until("Press any key to return to the board..."));
    door.send(" ");
    EXPECT_EQ(door.wait_exit(), 0);
    const auto lines = lines_of(e2e::read_file(dir.file("ONELINER.DAT")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\tOver telnet"), std::string::npos) << lines[1];
}

// Two nodes add their lines at the same moment, round after round: every line is kept,
// whole, with nothing torn or lost between them.
TEST_F(Kit, TwoNodesAppendingAtOnceKeepEveryLine) {
    e2e::temp_dir dir;
    std::string nodes[2];
    for (int n = 0; n < 2; ++n) {
        nodes[n] = dir.path + "/node" + std::to_string(n + 1);
        fs::create_directory(nodes[n]);
        e2e::write_file(nodes[n] + "/DOOR.SYS", door_sys());
    }
    std::set<std::string> added;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<e2e::door_run> doors[2];
        for (int n = 0; n < 2; ++n) {
            doors[n] = std::make_unique<e2e::door_run>(kit().oneliners, std::vector<std::string>{nodes[n] + "/DOOR.SYS"},
                                                       dir.path, from_prefix());
            ASSERT_TRUE(doors[n]->read_until("Add a line of your own? "));
            doors[n]->send("Y\r");
            ASSERT_TRUE(doors[n]->read_until("> "));
        }
        // Both lines go at once; each door appends as soon as its Enter arrives.
        for (int n = 0; n < 2; ++n) {
            const std::string text = "node " + std::to_string(n + 1) + " round " + std::to_string(round);
            added.insert(text);
            doors[n]->send(text + "\r");
        }
        for (auto& d : doors) {
            ASSERT_TRUE(d->read_until("Press any key to return to the board..."));
            d->send(" ");
            EXPECT_EQ(d->wait_exit(), 0);
        }
    }
    std::set<std::string> kept;
    const auto lines = lines_of(e2e::read_file(dir.file("ONELINER.DAT")));
    for (const std::string& l : lines) {
        const size_t tab = l.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << l;
        EXPECT_EQ(l.substr(0, 11), "PAT SAMPLE\t") << l;
        kept.insert(l.substr(tab + 1));
    }
    EXPECT_EQ(lines.size(), size_t(2 * rounds));
    EXPECT_EQ(kept, added);
}

// Another node holds the wall while it writes its line in two pieces: the door waits for
// it and adds its own line after, so neither is torn.
TEST_F(Kit, ANodeHoldingTheWallIsWaitedForAndBothLinesStayWhole) {
    e2e::temp_dir dir;
    e2e::write_file(dir.file("DOOR.SYS"), door_sys());
    e2e::door_run door(kit().oneliners, {"DOOR.SYS"}, dir.path, from_prefix("", christmas));
    ASSERT_TRUE(door.read_until("Add a line of your own? "));
    door.send("Y\r");
    ASSERT_TRUE(door.read_until("> "));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string wall = dir.file("ONELINER.DAT");
    const pid_t other = fork();
    if (other == 0) {
        const int fd = open(wall.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        const char first[] = "OTHER NODE\t2026-12-24\tfirst half";
        const char second[] = " and second half\r\n";
        bool ok = write(fd, first, sizeof first - 1) == ssize_t(sizeof first - 1);
        ok = write(ready[1], "!", 1) == 1 && ok;
        usleep(400000);  // the door's line arrives meanwhile
        ok = write(fd, second, sizeof second - 1) == ssize_t(sizeof second - 1) && ok;
        _exit(ok ? 0 : 1);
    }
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    close(ready[0]);
    door.send("Mine, after the other\r");
    ASSERT_TRUE(door.read_until("Press any key to return to the board..."));
    door.send(" ");
    EXPECT_EQ(door.wait_exit(), 0);
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e2e::read_file(wall),
              "OTHER NODE\t2026-12-24\tfirst half and second half\r\nPAT SAMPLE\t2026-12-25\tMine, after the other\r\n");
}

// Another node holds the wall for longer than the kit waits (5 s by the host's clock): the
// caller is told the wall is busy, not that it is empty, and may still go on.
TEST_F(Kit, AWallHeldPastTheWaitIsSaidToBeBusy) {
    e2e::temp_dir dir;
    e2e::write_file(dir.file("DOOR.SYS"), door_sys());
    e2e::write_file(dir.file("ONELINER.DAT"), wall_line("CALLER", "Hello"));
    const int other = open(dir.file("ONELINER.DAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    e2e::door_run door(kit().oneliners, {"DOOR.SYS"}, dir.path, from_prefix());
    ASSERT_TRUE(door.read_until("The wall is busy just now: another node is writing on it.", 30));
    close(other);
    ASSERT_TRUE(door.read_until("Add a line of your own? "));
    door.send("N\r");
    ASSERT_TRUE(door.read_until("Press any key to return to the board..."));
    door.send(" ");
    EXPECT_EQ(door.wait_exit(), 0);
    EXPECT_EQ(door.received().find("The wall is empty"), std::string::npos);
    EXPECT_EQ(door.received().find("Hello"), std::string::npos) << "nothing of the wall was read";
}

// The guide's visits door on four nodes at once, forty visits each: every visit counted
// under the update lock, every number shown once, the count at 160.
TEST_F(Kit, TheGuidesVisitsDoorCountsEveryVisitOfFourNodesAtOnce) {
    const std::string visits = guide_door("visits");
    ASSERT_FALSE(visits.empty());
    constexpr int nodes = 4, each = 40;
    e2e::temp_dir dir;
    std::vector<std::string> drop_files;
    for (int n = 1; n <= nodes; ++n) {
        const std::string node = dir.file("node" + std::to_string(n));
        fs::create_directory(node);
        drop_files.push_back(node + "/DOOR.SYS");
        e2e::write_file(drop_files.back(), door_sys());
    }
    std::unique_ptr<e2e::door_run> doors[nodes];
    const auto visit_on = [&](int n) {
        doors[n] = std::make_unique<e2e::door_run>(visits, std::vector<std::string>{drop_files[size_t(n)]}, dir.path,
                                                   from_prefix());
    };
    for (int n = 0; n < nodes; ++n) visit_on(n);
    std::vector<int> shown;
    const std::string said = "You are visitor number ";
    for (int round = 0; round < each; ++round) {
        for (int n = 0; n < nodes; ++n) {
            e2e::door_run& door = *doors[n];
            ASSERT_TRUE(door.read_until(said));
            ASSERT_TRUE(door.read_until("."));
            shown.push_back(std::atoi(door.received().c_str() + door.received().find(said) + said.size()));
            EXPECT_EQ(door.wait_exit(), 0);
            if (round + 1 < each) visit_on(n);
        }
    }
    std::sort(shown.begin(), shown.end());
    std::vector<int> every(nodes * each);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(shown, every);
    EXPECT_EQ(e2e::read_file(dir.file("VISITS.DAT")), std::to_string(nodes * each));
}

// The guide's menu: the lightbar drawn, Down and Enter choose Write, the hot key Q quits.
TEST_F(Kit, TheGuidesMenuExampleBuildsFromItsTextAndTakesArrowsAndHotKeys) {
    const std::string menu = guide_door("menu");
    ASSERT_FALSE(menu.empty());
    e2e::temp_dir dir;
    e2e::write_file(dir.file("DOOR.SYS"), door_sys());
    e2e::door_run door(menu, {"DOOR.SYS"}, dir.path, from_prefix());
    ASSERT_TRUE(door.read_until(" Quit  \r\n\x1b[3A")) << "drawn, and back up to the lit entry";
    door.send("\x1b[B\r");
    ASSERT_TRUE(door.read_until("You chose Write.\r\n"));
    ASSERT_TRUE(door.read_until("\x1b[3A")) << "the menu again";
    door.send("r");
    ASSERT_TRUE(door.read_until("You chose Read.\r\n"));
    ASSERT_TRUE(door.read_until("\x1b[3A"));
    door.send("q");
    EXPECT_EQ(door.wait_exit(), 0);
}

// The guide's pager with a page length of 60: a socket that tells no size is taken as
// 80 x 24, a telnet client that tells 100 x 30 gets 29 lines a page.
TEST_F(Kit, TheGuidesPagerExampleFitsItsFirstPageToTheCallersScreen) {
    const std::string pager = guide_door("pager");
    ASSERT_FALSE(pager.empty());
    const struct {
        const char* line_options;
        std::string client;  // what the caller's client says first
        int last;            // the first page's last line
    } cases[] = {
        {"", "", 23},
        {",telnet", std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x64\x00\x1e\xff\xf0", 12), 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line_options);
        e2e::temp_dir dir;
        e2e::write_file(dir.file("DOOR.SYS"), door_sys_with_page_length(60));
        e2e::door_run door(pager, {"DOOR.SYS"}, dir.path, from_prefix(c.line_options));
        door.send(c.client);
        ASSERT_TRUE(door.read_until("More: (Y)es, (N)o, (C)ontinuous? "));
        const std::string page = door.received();
        const std::string last = "Line " + std::to_string(c.last) + "\x1b[0;37;40m\r\n";
        EXPECT_NE(page.find(last), std::string::npos) << page;
        EXPECT_EQ(page.find("Line " + std::to_string(c.last + 1)), std::string::npos) << page;
        door.send("N");
        EXPECT_EQ(door.wait_exit(), 0);
    }
}
