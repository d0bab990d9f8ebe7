// The door on a telnet line: Debian's telnet client in a real terminal uses it from the
// first prompt to the goodbye, on a UTF-8 terminal too, and a 0xFF in a menu crosses the
// wire as IAC IAC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

bool have_telnet() { return std::system("command -v telnet >/dev/null 2>&1") == 0; }

// A port nobody listens on just now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    return ntohs(a.sin_port);
}

// True once something listens on 127.0.0.1:port (looked up without connecting: a connect
// would be taken as the caller).
bool listening(int port, double timeout_s) {
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    const auto t = steady::now();
    while (seconds_since(t) < timeout_s) {
        const std::string table = e2e::read_file("/proc/net/tcp");
        for (size_t at = table.find(want); at != std::string::npos; at = table.find(want, at + 1)) {
            // local address, remote address, then the state: 0A is LISTEN.
            if (table.compare(at + 28, 2, "0A") == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

e2e::pcboard_sys remote_caller() {
    e2e::pcboard_sys sys;
    sys.connect_speed = "2400";
    sys.port_digit = '1';
    return sys;
}

// ---- Debian's telnet in tmux ---------------------------------------------------------------

// The door answering on a TCP port with `line_options` after its listen: setting, and
// Debian's telnet calling it from a tmux pane.
struct telnet_call {
    e2e::temp_dir dir;
    std::unique_ptr<e2e::door_run> door;
    std::unique_ptr<e2e::tmux_run> telnet;

    // False (the test failed) when the door never listened. With a page length, the drop
    // file is a CALLINFO.BBS that gives it; the client's pane has `rows`.
    bool dial(const std::string& line_options, const e2e::env_list& telnet_env = {}, int page_length = -1,
              int rows = 25) {
        e2e::copy_sample_data(dir.path);
        std::string drop = "PCBOARD.SYS";
        if (page_length < 0) {
            remote_caller().write(dir.file(drop));
        } else {
            drop = "CALLINFO.BBS";
            e2e::callinfo_bbs info;
            info.local = false;
            info.page_length = page_length;
            info.write(dir.file(drop));
        }
        const int port = free_port();
        e2e::run_options options;
        options.caller = false;
        options.env = {{"TOLMEC_COM1", "listen:127.0.0.1:" + std::to_string(port) + line_options}};
        door = std::make_unique<e2e::door_run>(TOLMEC1P, std::vector<std::string>{drop}, dir.path, options);
        if (port <= 0 || !listening(port, 10)) {
            ADD_FAILURE() << "the door never listened on " << port;
            return false;
        }
        telnet = std::make_unique<e2e::tmux_run>("telnet", std::vector<std::string>{"127.0.0.1", std::to_string(port)},
                                                 dir.path, telnet_env, rows);
        return true;
    }
};

TEST(TelnetClient, ReachesTheMenuSearchesAndLeaves) {
    if (!e2e::tmux_run::available() || !have_telnet()) GTEST_SKIP() << "needs tmux and telnet";
    telnet_call call;
    ASSERT_TRUE(call.dial(",telnet"));
    e2e::door_run& door = *call.door;
    e2e::tmux_run& telnet = *call.telnet;
    ASSERT_TRUE(telnet.wait_for("Press any key...."));
    telnet.send_keys(" ");
    ASSERT_TRUE(telnet.wait_for("Press (Enter) to continue:"));
    telnet.send_key("Enter");
    ASSERT_TRUE(telnet.wait_for("Command?"));
    EXPECT_TRUE(telnet.wait_for("TOLMEC DOOR  -  Main Menu")) << "menu.ans in colour";

    // The state search over the sample list: its entries, then the end of the list.
    telnet.send_keys("S");
    telnet.send_key("Enter");
    ASSERT_TRUE(telnet.wait_for("Please Enter Two Letter State Code:"));
    telnet.send_keys("VA");
    // The door echoes (it offered to): the client must not echo as well.
    ASSERT_TRUE(telnet.wait_for("State Code: VA"));
    EXPECT_EQ(telnet.screen().find("VVAA"), std::string::npos) << telnet.screen();
    telnet.send_key("Enter");
    ASSERT_TRUE(telnet.wait_for("End Of List.  Press any key..."));
    EXPECT_NE(telnet.screen().find(" VA "), std::string::npos) << telnet.screen();
    telnet.send_keys(" ");
    ASSERT_TRUE(telnet.wait_for("Command?"));

    telnet.send_keys("X");
    telnet.send_key("Enter");
    EXPECT_EQ(door.wait_exit(20), 0) << door.stderr_text();
    EXPECT_TRUE(telnet.wait_for("Connection closed by foreign host."));
    EXPECT_NE(telnet.wait_exit(10), -1) << "telnet ends when the door hangs up";
}

// A caller on a UTF-8 terminal: the menu's double box and rules and the banner's block
// letters show as themselves, and the banner after the cleared screen starts at the top.
TEST(TelnetClient, AUtf8TerminalShowsTheBoxesAndTheBanner) {
    if (!e2e::tmux_run::available() || !have_telnet()) GTEST_SKIP() << "needs tmux and telnet";
    const std::string lower_half = "\u2584", full = "\u2588", upper_half = "\u2580";
    for (const char* options : {",telnet,charset=utf8", ",telnet,charset=auto"}) {
        SCOPED_TRACE(options);
        telnet_call call;
        ASSERT_TRUE(call.dial(options, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}));
        e2e::tmux_run& telnet = *call.telnet;
        ASSERT_TRUE(telnet.wait_for("Press any key...."));
        telnet.send_keys(" ");
        ASSERT_TRUE(telnet.wait_for("Press (Enter) to continue:"));
        const std::vector<std::string> banner = telnet.capture();
        EXPECT_NE(banner[0].find(lower_half + lower_half + lower_half), std::string::npos) << telnet.screen();
        EXPECT_NE(telnet.screen().find(full + "   " + full), std::string::npos) << telnet.screen();
        EXPECT_NE(telnet.screen().find(upper_half + upper_half + upper_half), std::string::npos) << telnet.screen();

        telnet.send_key("Enter");
        ASSERT_TRUE(telnet.wait_for("Command?"));
        const std::vector<std::string> menu = telnet.capture();
        EXPECT_EQ(menu[0].rfind("\u2554\u2550\u2550\u2550", 0), 0u) << telnet.screen();  // ╔═══ from the top left
        EXPECT_NE(menu[1].find("\u2551"), std::string::npos) << telnet.screen();            // ║
        EXPECT_NE(menu[2].find("\u255A\u2550"), std::string::npos) << telnet.screen();     // ╚═
        EXPECT_NE(telnet.screen().find("\u2500\u2500\u2500"), std::string::npos) << telnet.screen();  // ─── rules

        telnet.send_keys("X");
        telnet.send_key("Enter");
        EXPECT_EQ(call.door->wait_exit(20), 0);
        if (std::string(options).ends_with("auto")) {
            EXPECT_NE(call.door->stderr_text().find("COM1: caller's terminal answers as UTF-8; sending UTF-8"),
                      std::string::npos)
                << call.door->stderr_text();
        }
        EXPECT_NE(telnet.wait_exit(10), -1);
    }
}

// The client tells its 20 rows: the drop file's 23 lines a page, which stand when the
// screen is not known, are cut so the search's first match is still on the caller's screen
// when More asks.
TEST(TelnetClient, APageFitsTheWindowTheClientTells) {
    if (!e2e::tmux_run::available() || !have_telnet()) GTEST_SKIP() << "needs tmux and telnet";
    telnet_call call;
    ASSERT_TRUE(call.dial(",telnet", {}, 23, 20));
    e2e::tmux_run& telnet = *call.telnet;
    ASSERT_TRUE(telnet.answer("Press any key...."));
    ASSERT_TRUE(telnet.answer("Press (Enter) to continue:"));
    ASSERT_TRUE(telnet.answer("Command?", "S"));
    ASSERT_TRUE(telnet.answer("Please Enter Two Letter State Code:", "FL"));
    ASSERT_TRUE(telnet.wait_for("More: (Y)es or (N)o?")) << telnet.screen();
    EXPECT_NE(telnet.screen().find("305-555-0102 FL Zephyr Hideout Online"), std::string::npos) << telnet.screen();
    telnet.send_keys("N");
    telnet.send_key("Enter");
    ASSERT_TRUE(telnet.answer("Search Aborted...Press any Key"));
    ASSERT_TRUE(telnet.answer("Command?", "X"));
    EXPECT_EQ(call.door->wait_exit(20), 0) << call.door->stderr_text();
}

// ---- A 0xFF on the wire ----------------------------------------------------------------------

// Enough of a telnet peer to read the door: what came on the wire, and the data once the
// doubled IACs and the door's option offers are taken out.
struct telnet_peer {
    int fd = -1;
    std::string wire;

    void send(const std::string& s) const { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

    static std::string data_of(const std::string& w) {
        std::string out;
        for (size_t i = 0; i < w.size(); ++i) {
            if (uint8_t(w[i]) != 0xFF) {
                out += w[i];
            } else if (i + 1 < w.size() && uint8_t(w[i + 1]) == 0xFF) {
                out += w[i++];
            } else if (i + 1 < w.size() && uint8_t(w[i + 1]) >= 251) {
                i += 2;  // WILL/WONT/DO/DONT and their option
            } else {
                ++i;
            }
        }
        return out;
    }

    bool read_until_data(const std::string& text, double timeout_s = 10) {
        const auto t = steady::now();
        while (data_of(wire).find(text) == std::string::npos) {
            if (seconds_since(t) > timeout_s) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            wire.append(buf, size_t(n));
        }
        return true;
    }
};

TEST(TelnetLine, AByte255InTheMenuIsDoubledOnTheWireAndReadsAsOne) {
    e2e::temp_dir dir;
    e2e::copy_sample_data(dir.path);
    remote_caller().write(dir.file("PCBOARD.SYS"));
    e2e::write_file(dir.file("menu.ans"), "\x1b[0;1;33mMENU [\xFF] END\x1b[0m\r\n");

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    fcntl(pair[1], F_SETFD, 0);  // the door's end is inherited, ours is not
    e2e::run_options options;
    options.caller = false;
    options.env = {{"TOLMEC_COM1", "fd:" + std::to_string(pair[1]) + ",telnet"}};
    e2e::door_run door(TOLMEC1P, {"PCBOARD.SYS"}, dir.path, options);
    close(pair[1]);
    telnet_peer peer{pair[0]};

    ASSERT_TRUE(peer.read_until_data("Press any key...."));
    // The door offers to echo, suppress go-ahead and go binary, both ways.
    EXPECT_EQ(peer.wire.substr(0, 15), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
    peer.send(" ");
    ASSERT_TRUE(peer.read_until_data("Press (Enter) to continue: "));
    peer.send(std::string("\r\0", 2));  // a telnet client's Enter
    ASSERT_TRUE(peer.read_until_data("Command? "));

    EXPECT_NE(peer.wire.find("MENU [\xFF\xFF] END"), std::string::npos) << "IAC doubled on the wire";
    EXPECT_NE(telnet_peer::data_of(peer.wire).find("MENU [\xFF] END"), std::string::npos) << "one byte to the client";

    peer.send("X\r\n");  // CR LF is one Enter too
    ASSERT_TRUE(peer.read_until_data("Thanks for using TOLMEC DOOR!"));
    EXPECT_EQ(door.wait_exit(), 0) << door.stderr_text();
    close(pair[0]);
}

}  // namespace
