// End-to-end harness: runs the built programs as a BBS would and as a sysop would see them.
//
//   e2e::temp_dir dir;                                  // removed again at scope end
//   e2e::copy_sample_data(dir.path);                    // menus, documents, USBBS.LST
//   e2e::pcboard_sys{}.write(dir.file("PCBOARD.SYS"));
//   e2e::door_run door(TOLMEC1P, {"PCBOARD.SYS"}, dir.path);   // caller on COM1
//   ASSERT_TRUE(door.read_until("Command? "));
//   door.send("X\r");
//   EXPECT_EQ(door.wait_exit(), 0);
//
// Failures (a timeout, a program that will not start) are reported through GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using env_list = std::vector<std::pair<std::string, std::string>>;

// ---- Files -------------------------------------------------------------------------------
std::string read_file(const std::string& path);                      // "" when missing
void write_file(const std::string& path, const std::string& bytes);  // replaces it
bool file_exists(const std::string& path);
std::string shell_quote(const std::string& s);  // one word for sh, whatever it holds

// For exec: a pointer to each string's text, and a null at the end. The strings must outlive it.
std::vector<char*> exec_list(std::vector<std::string>& strings);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at scope end.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Copies the bundled sample files (TOLMEC_DATA) into dir; all of them when names is empty.
void copy_sample_data(const std::string& dir, const std::vector<std::string>& names = {});

// A pty of 80x25 whose master we hold, for a caller's line or a sysop's terminal.
struct pty {
    pty();
    ~pty();
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;
    int master = -1;
    std::string slave;  // its path, for the door's side
};

// ---- Drop files ----------------------------------------------------------------------------
// A 128-byte PCBOARD.SYS in the newer layout. The layout has no page length: the door
// keeps its default of 23 with it; use callinfo_bbs for another page length.
struct pcboard_sys {
    std::string full_name = "PAT Q CALLER";
    std::string first_name = "PAT";
    std::string password = "SESAME";
    std::string connect_speed = "Local";  // "2400" and the like for a remote caller
    std::string open_speed = "38400";
    char port_digit = '0';                // '1' = COM1
    bool graphics = true;
    bool display = true;
    bool error_corrected = false;
    int16_t record = 42;
    int16_t logon_minutes = 720;          // minutes since midnight
    int16_t used_today = 0;               // stored negated
    std::string logon_time = "12:00";
    int16_t minutes_allowed = 60;
    int16_t minutes_added = 0;
    int16_t credit = 0;
    int16_t minutes_left = 60;
    uint8_t node = 1;
    std::string event_time = "04:00";
    bool event_active = false;

    std::string bytes() const;  // exactly 128 bytes
    void write(const std::string& path) const { write_file(path, bytes()); }
};

// A CALLINFO.BBS (38 CR LF lines) for the fields the door's tests vary.
struct callinfo_bbs {
    std::string full_name = "PAT Q CALLER";
    bool local = true;       // else a 2400 bps caller on `com`
    int com = 1;
    bool graphics = true;    // colour monitor
    int page_length = 23;
    int minutes_left = 60;

    std::string bytes() const;
    void write(const std::string& path) const { write_file(path, bytes()); }
};

// ---- A program with its caller on a socket pair --------------------------------------------
struct run_options {
    env_list env;                 // added to (or replacing) the inherited environment
    bool caller = true;           // the caller on a socket pair as TOLMEC_COM1=fd:N
    std::string console = "none"; // TOLMEC_CONSOLE; "" leaves it as inherited
    bool caller_as_option = false;  // named by --com1=fd:N before the arguments, not TOLMEC_COM1
    std::string caller_line_options;  // after fd:N, such as ",telnet"
    std::string stdout_path;        // standard output into this file; else /dev/null
};

class door_run {
public:
    door_run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
             const run_options& options = {});
    ~door_run();  // kills the program if it still runs; never leaves a child behind
    door_run(const door_run&) = delete;
    door_run& operator=(const door_run&) = delete;

    // The caller's side.
    void send(const std::string& bytes);
    // Waits until `text` arrives after the previous match; true and moves past it when found.
    bool read_until(const std::string& text, double timeout_s = 10);
    // Reads whatever arrives within `quiet_s` seconds of silence (at most `limit_s` in all).
    void drain(double quiet_s = 0.3, double limit_s = 5);
    const std::string& received() const { return received_; }  // every byte so far
    std::string since_mark() const { return received_.substr(mark_); }  // after the last match
    void close_caller();  // hangs the caller up

    // The exit status (128 + signal for a signal); on timeout kills it, fails the test, returns -1.
    int wait_exit(double timeout_s = 20);
    bool running();
    void signal(int sig);  // to the program alone, as a BBS signals its door
    std::string stderr_text();  // standard error so far: the sysop's short lines
    // The page as the program left it (TOLMEC_LAST_SCREEN, which every run asks for unless
    // its env sets it otherwise); "" until the program has ended.
    std::string last_screen() const { return read_file(screen_dir_.file("last-screen")); }
    int pid() const { return pid_; }  // the program itself, leader of its process group

private:
    bool pump(int timeout_ms);  // one poll round; false when nothing more can come
    temp_dir screen_dir_;
    int pid_ = -1;
    int caller_fd_ = -1;
    int stderr_fd_ = -1;
    int status_ = -1;
    std::string received_;
    size_t mark_ = 0;
    std::string stderr_;
};

// The caller's way through the opening screens to the main menu, on any line with
// read_until and send; false, with the failure reported, when a prompt does not come.
// past_banner starts at the first "Press any key", once it has come.
template <class Line>
bool past_banner(Line& line) {
    line.send("\r");
    if (!line.read_until("Press (Enter) to continue")) return false;
    line.send("\r");
    return line.read_until("Command? ");
}
template <class Line>
bool to_menu(Line& line) {
    return line.read_until("Press any key") && past_banner(line);
}

// ---- A program in a real terminal ----------------------------------------------------------
// A detached tmux session of 80 columns (25 rows unless told) on a private server socket,
// no status bar.
class tmux_run {
public:
    static bool available();  // tmux is installed
    tmux_run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
             const env_list& env = {}, int rows = 25);
    ~tmux_run();  // kills the session and its server
    tmux_run(const tmux_run&) = delete;
    tmux_run& operator=(const tmux_run&) = delete;

    void send_keys(const std::string& literal);  // typed as is
    void send_key(const std::string& name);      // a tmux key name: Enter, F5, M-h, Up, C-k
    void resize(int rows);                       // the window, as a sysop drags it; 80 columns
    std::vector<std::string> capture();          // 25 rows as shown (UTF-8), trailing blanks cut; past the pane blank
    std::string screen();                        // capture() joined with '\n'
    bool wait_for(const std::string& text, double timeout_s = 10);  // trailing blanks of text not needed
    // Waits for `prompt`, then types `line` and Enter, as a caller answers it.
    bool answer(const std::string& prompt, const std::string& line = "");
    // The program's exit status; on timeout fails the test and returns -1.
    int wait_exit(double timeout_s = 20);

private:
    int tmux(const std::vector<std::string>& args, std::string* out = nullptr);
    std::string socket_;
    std::string status_file_;
    temp_dir work_;
};

}  // namespace e2e
