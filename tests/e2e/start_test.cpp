// The programs' start and end as a BBS meets them: the options before the drop file,
// the usage, the line a start names, a listening line's wait, and a hang-up after the close.
#include <arpa/inet.h>
#include <elf.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

const std::vector<std::string> every_setting = {"TOLMEC_COM1",       "TOLMEC_COM2",        "TOLMEC_COM3",
                                                "TOLMEC_COM4",       "TOLMEC_CONSOLE",     "TOLMEC_CLOCK_RATE",
                                                "TOLMEC_CLOCK_START", "TOLMEC_LOG",         "TOLMEC_LAST_SCREEN",
                                                "TOLMEC_CHARSET"};
const std::string usage_p = "usage: tolmec1p [options] DROPFILE [PORT:hhhh:n]\n";
const std::string usage_d = "usage: tolmec1d [options] DROPFILE\n";

// Waits until the program's standard error holds `text`; false when it ends or time runs out.
bool stderr_shows(e2e::door_run& door, const std::string& text, double timeout_s = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < until) {
        if (door.stderr_text().find(text) != std::string::npos) return true;
        if (!door.running()) return door.stderr_text().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Start : public ::testing::Test {
protected:
    // tolmec1p for a remote caller on COM1 (PCBOARD.SYS), with the sample files.
    e2e::door_run& remote(const e2e::run_options& options = {}, const std::vector<std::string>& options_first = {}) {
        e2e::copy_sample_data(dir.path);
        e2e::pcboard_sys sys;
        sys.connect_speed = "2400";
        sys.port_digit = '1';
        sys.write(dir.file("PCBOARD.SYS"));
        std::vector<std::string> args = options_first;
        args.push_back("PCBOARD.SYS");
        door = std::make_unique<e2e::door_run>(TOLMEC1P, args, dir.path, options);
        return *door;
    }
    // The door on a listening line, shown waiting; the address it names.
    std::string listening() {
        const std::string shown = "waiting for a caller on 127.0.0.1:";
        auto& run = remote({.env = {{"TOLMEC_COM1", "listen:127.0.0.1:0"}}, .caller = false});
        EXPECT_TRUE(stderr_shows(run, shown)) << run.stderr_text();
        const std::string err = run.stderr_text();
        const size_t at = err.find(shown);
        return at == std::string::npos ? "" : err.substr(at + shown.size(), err.find('\n', at) - at - shown.size());
    }

    e2e::temp_dir dir;
    std::unique_ptr<e2e::door_run> door;
};

}  // namespace

// Help, version and a bad option are answered on the host's own streams before the
// machine is on: nothing of the door's screen appears, and the status is the man page's.
TEST_F(Start, OptionsAnsweredBeforeTheMachineStarts) {
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;  // each in standard output
        std::string not_out;           // never in it
        std::string err;               // standard error, exactly
    } cases[] = {
        {TOLMEC1P, {"--help"}, 0, {usage_p, "PCBOARD.SYS", "CALLINFO.BBS", "DOOR.SYS", "DOOR32.SYS"}, "", ""},
        {TOLMEC1D, {"-h", "DOOR.SYS"}, 0, {usage_d, "PCBOARD.SYS", "CALLINFO.BBS", "DOOR32.SYS"}, "PORT:", ""},
        {TOLMEC1P, {"--version"}, 0, {"tolmec1p 1.1\n"}, "usage", ""},
        {TOLMEC1D, {"--com1=fd:9", "--version", "DOOR.SYS"}, 0, {"tolmec1d 1.1\n"}, "usage", ""},
        {TOLMEC1P, {"--bogus", "PCBOARD.SYS"}, 1, {}, "usage", "tolmec1p: unknown option --bogus\n" + usage_p},
        {TOLMEC1D, {"--log", "DOOR.SYS"}, 1, {}, "usage", "tolmec1d: --log needs a value: --log=...\n" + usage_d},
        {TOLMEC1D, {"-x", "DOOR.SYS"}, 1, {}, "usage", "tolmec1d: unknown option -x\n" + usage_d},
        {TOLMEC1P, {"--bell\a\x1b[2J", "PCBOARD.SYS"}, 1, {}, "usage",
         "tolmec1p: unknown option \"--bell\\x07\\x1b[2J\"\n" + usage_p},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.program) + " " + c.args.front();
        e2e::door_run run(c.program, c.args, dir.path, {.caller = false, .stdout_path = dir.file("out")});
        EXPECT_EQ(run.wait_exit(), c.status) << what;
        EXPECT_EQ(run.stderr_text(), c.err) << what;
        const std::string out = e2e::read_file(dir.file("out"));
        std::vector<std::string> want = c.out;
        if (c.args.front() == "--help" || c.args.front() == "-h") want.insert(want.end(), every_setting.begin(), every_setting.end());
        for (const auto& w : want) EXPECT_NE(out.find(w), std::string::npos) << what << " lacks " << w << ":\n" << out;
        if (!c.not_out.empty()) {
            EXPECT_EQ(out.find(c.not_out), std::string::npos) << what << ":\n" << out;
        }
    }
}

// A line option's values, as --help lists them (",uart=16550a|16450") and as the man page
// does (".BR ,uart=16550a | 16450"): the same values in the same order.
TEST_F(Start, HelpAndManPageListTheSameLineOptionValues) {
    e2e::door_run run(TOLMEC1P, {"--help"}, dir.path, {.caller = false, .stdout_path = dir.file("out")});
    ASSERT_EQ(run.wait_exit(), 0);
    const std::string help = e2e::read_file(dir.file("out"));
    const std::string page = e2e::read_file(std::string(TOLMEC_DATA) + "/../docs/tolmec1p.1");
    ASSERT_FALSE(page.empty());
    auto split = [](std::string list) {
        std::erase(list, ' ');
        std::vector<std::string> values;
        for (size_t from = 0; from <= list.size();) {
            const size_t bar = std::min(list.find('|', from), list.size());
            values.push_back(list.substr(from, bar - from));
            from = bar + 1;
        }
        return values;
    };
    for (const std::string option : {",uart=", ",charset="}) {
        const size_t in_help = help.find(option);
        ASSERT_NE(in_help, std::string::npos) << option << " is not in --help";
        const size_t help_from = in_help + option.size();
        const std::vector<std::string> helped = split(help.substr(help_from, help.find_first_of(" \n", help_from) - help_from));
        const std::string macro = "\n.BR " + option;
        const size_t in_page = page.find(macro);
        ASSERT_NE(in_page, std::string::npos) << option << " has no entry of its own in the man page";
        const size_t page_from = in_page + macro.size();
        const std::vector<std::string> paged = split(page.substr(page_from, page.find('\n', page_from) - page_from));
        EXPECT_EQ(helped, paged) << option;
        EXPECT_GE(helped.size(), 2u) << option;
    }
}

// A bad value is reported under the name that gave it (the option, or the variable), as
// short plain ASCII: control bytes escaped inside quotes, a long value cut.
TEST_F(Start, BadValuesAreToldUnderTheirOwnNameAsShortPlainText) {
    e2e::copy_sample_data(dir.path);
    const std::string long_value(100'000, 'a');
    const std::string charset_must = ": the caller's character set must be cp437, utf8 or auto";
    const struct {
        std::vector<std::string> args;
        e2e::env_list env;
        std::string said;  // a whole line of standard error
    } cases[] = {
        {{"--page-length=abc", "PCBOARD.SYS"}, {}, "--page-length=abc: the page length must be a number from 0 to 255 (0: no pauses)"},
        {{"PCBOARD.SYS"}, {{"TOLMEC_PAGE_LENGTH", "abc"}}, "TOLMEC_PAGE_LENGTH=abc: the page length must be a number from 0 to 255 (0: no pauses)"},
        {{"--last-screen=/"}, {}, "--last-screen=/: cannot write: Is a directory"},
        {{"--charset=utf\x1b[31m\a", "PCBOARD.SYS"}, {}, "--charset=\"utf\\x1b[31m\\x07\"" + charset_must},
        {{"--charset=" + long_value, "PCBOARD.SYS"}, {}, "--charset=\"" + long_value.substr(0, 60) + "\"..." + charset_must},
        {{"PCBOARD.SYS"}, {{"TOLMEC_CHARSET", "utf 8"}}, "TOLMEC_CHARSET=\"utf 8\"" + charset_must},
        {{"PCBOARD.SYS"}, {{"TOLMEC_CLOCK_RATE", "\xe2\x88\x9e"}},
         "TOLMEC_CLOCK_RATE=\"\\xe2\\x88\\x9e\": the clock rate must be a positive number, such as 1 or 60"},
    };
    for (const auto& c : cases) {
        e2e::door_run run(TOLMEC1P, c.args, dir.path, {.env = c.env, .caller = false});
        EXPECT_EQ(run.wait_exit(), 1) << c.said;
        const std::string err = run.stderr_text();
        EXPECT_NE(("\n" + err).find("\n" + c.said + "\n"), std::string::npos) << err;
        EXPECT_LT(err.size(), 400u);
        EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char ch) { return ch == '\n' || (ch >= ' ' && ch < 127); }))
            << err;
    }
}

// With no drop file the door says what it says for an empty one (never the C library's
// "(null)"), and the usage line follows.
TEST_F(Start, NoArgumentEndsWithTheUsageLine) {
    for (const auto& [program, usage] : {std::pair{TOLMEC1P, usage_p}, std::pair{TOLMEC1D, usage_d}}) {
        e2e::door_run run(program, {}, dir.path, {.caller = false});
        EXPECT_EQ(run.wait_exit(), 1) << program;
        const std::string err = run.stderr_text();
        EXPECT_EQ(err.find("command paramameter\nERROR: Unable to open:"), 0u) << err;
        EXPECT_EQ(err.find("null"), std::string::npos) << err;
        ASSERT_GE(err.size(), usage.size()) << err;
        EXPECT_EQ(err.substr(err.size() - usage.size()), usage) << err;
    }
}

// An option stands for its setting and wins over the inherited one: the caller is on
// --com1=fd:N although TOLMEC_COM1 names a line that does not exist, and --console=none
// wins over a console path that cannot open.
TEST_F(Start, OptionsWinOverTheEnvironment) {
    auto& run = remote({.env = {{"TOLMEC_COM1", "/nonexistent/line"}}, .console = "/nonexistent/tty", .caller_as_option = true},
                       {"--console=none"});
    ASSERT_TRUE(e2e::to_menu(run));
    run.send("X\r");
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.stderr_text().find("/nonexistent"), std::string::npos) << run.stderr_text();
}

// With nothing set the door uses the PC's own first port, and the start line says so,
// whether the device opens here or not.
TEST_F(Start, DefaultedLineIsNamedAtTheStart) {
    // This machine's first port may be its serial console: where it exists, the door runs in
    // a mount namespace of its own with /dev/null standing in for it.
    const bool port_here = ::access("/dev/ttyS0", F_OK) == 0;
    if (port_here && std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "/dev/ttyS0 exists and no mount namespace can hide it";
    remote({.caller = false});  // the drop file and the sample files
    door.reset();
    e2e::run_options options{.env = {{"TOLMEC_COM1", ""}}, .caller = false};
    if (port_here) {
        door = std::make_unique<e2e::door_run>(
            "/usr/bin/unshare",
            std::vector<std::string>{"-m", "--propagation", "private", "sh", "-c",
                                     "mount --bind /dev/null /dev/ttyS0 && exec \"$0\" PCBOARD.SYS", TOLMEC1P},
            dir.path, options);
    } else {
        door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{"PCBOARD.SYS"}, dir.path, options);
    }
    EXPECT_TRUE(stderr_shows(*door, "COM1 = /dev/ttyS0, no TOLMEC_COM1 set\n")) << door->stderr_text();
    door->signal(SIGTERM);
    door->wait_exit();
}

// A listening line tells the sysop where it waits, and a signal ends the wait: the door
// then ends as one without carrier.
TEST_F(Start, ListenWaitEndsOnASignal) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        ASSERT_FALSE(listening().empty());
        EXPECT_TRUE(door->running()) << "the door did not wait:\n" << door->stderr_text();
        door->signal(sig);
        EXPECT_EQ(door->wait_exit(), 1) << strsignal(sig);
        EXPECT_NE(door->stderr_text().find("a signal ended the wait"), std::string::npos) << door->stderr_text();
    }
}

// The port shown is the one that answers: a caller connecting there gets the door.
TEST_F(Start, ListenWaitNamesThePortThatAnswers) {
    const int port = std::atoi(listening().c_str());
    ASSERT_GT(port, 0) << door->stderr_text();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string got;
    for (int i = 0; i < 500 && got.find("Press any key....") == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) != 1) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    close(fd);
    EXPECT_NE(got.find("Press any key...."), std::string::npos) << got;
    EXPECT_EQ(door->wait_exit(), 1);  // the caller hung up
}

// ENiGMA½ sends SIGHUP as soon as the door has closed the caller's line: by then the
// session has ended with X, and the hang-up changes nothing.
TEST_F(Start, HangupAfterTheGoodbyeKeepsTheEnd) {
    auto& run = remote();
    ASSERT_TRUE(e2e::to_menu(run));
    run.send("X\r");
    ASSERT_TRUE(run.read_until("Returning to system, Please wait..."));
    run.signal(SIGHUP);
    EXPECT_EQ(run.wait_exit(), 0) << run.stderr_text();
    EXPECT_EQ(run.stderr_text().find("CARRIER LOST!!"), std::string::npos) << run.stderr_text();
}

namespace {

// The shared libraries a program names for the dynamic loader (its DT_NEEDED entries).
std::vector<std::string> needed_libraries(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0) return {"not an ELF file"};
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (i < eh.e_shnum && at + sizeof sh <= image.size()) std::memcpy(&sh, image.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dyn = section(i);
        if (dyn.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr str = section(dyn.sh_link);
        for (size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            std::memcpy(&d, image.data() + at, sizeof d);
            if (d.d_tag == DT_NEEDED && str.sh_offset + d.d_un.d_val < image.size())
                names.emplace_back(image.c_str() + str.sh_offset + d.d_un.d_val);
        }
    }
    return names;
}

}  // namespace

// A BBS starts the door for every call: the C++ runtime is in the program, so the dynamic
// loader does not map and bind it before the caller's first byte.
TEST(StartCost, TheProgramsCarryTheirOwnCppRuntime) {
    if (!TOLMEC_PROGRAMS_OWN_RUNTIME) GTEST_SKIP() << "built to link the runtime shared (a sanitizer build, or TOLMEC_BUNDLE_RUNTIME=OFF)";
    for (const char* program : {TOLMEC1P, TOLMEC1D}) {
        const auto names = needed_libraries(program);
        EXPECT_FALSE(names.empty()) << program << ": no libc named either";
        for (const std::string& n : names) {
            EXPECT_EQ(n.find("libstdc++"), std::string::npos) << program;
            EXPECT_EQ(n.find("libgcc_s"), std::string::npos) << program;
            EXPECT_EQ(n.find("not an ELF"), std::string::npos) << program;
        }
    }
}
