// Inside the virtual PC: how its devices meet. Nothing under door/ or viewer/ includes this.
//
// The wings, each leaning only on the top headers (pc.h, machine.h, hardware.h, uart_regs.h)
// and core/:
//   core/    CPU, PIC, PIT/BIOS tick, machine clock, BIOS keyboard and its host decoding,
//            the sysop's terminal (ncurses), idle, power on/off
//   dos/     text page and INT 10h, console ANSI driver, INT 21h, DOS file layer, C-runtime streams
//   serial/  UART model, the COM board of four of them, the line backends behind them, telnet
// Above them all, host/: the host of one process (signals, options, the descriptors passed
// in, the sleep) and its board, which pc::run powers on.
#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace pc {

// ---- Machine clock -------------------------------------------------------------------
// Virtual nanoseconds since power-on. Real programs run it from the host's monotonic
// clock times TOLMEC_CLOCK_RATE; a stepped clock moves only when the board moves it.
int64_t now_ns();
// The machine time as the last delivery point read it: what a device's register access
// goes by, without a clock read of its own (exact on a stepped clock).
int64_t now_cached();

struct wall_time {
    int year, month, day, hour, minute, second, hundredths, weekday;  // weekday 0 = Sunday
};
wall_time wall_clock();  // TOLMEC_CLOCK_START (or host local time at power-on) plus virtual time

// ---- Vector table --------------------------------------------------------------------
handler get_vector(uint8_t n);
void set_vector(uint8_t n, handler h);

// ---- PIC -----------------------------------------------------------------------------
// IRQ input lines of the primary 8259; a rising edge sets the request bit, as on a PC.
void set_irq_line(int irq, bool level);

// ---- Port devices ----------------------------------------------------------------------
// A device watching what no descriptor wakes the machine for needs the ticks that look at it
// sooner than a waiting machine's long batch: a modem's lines (soon), a carrier already
// gone, whose misses the program counts tick by tick (each).
enum class tick_need { batched, soon, each };

class io_device {
public:
    virtual ~io_device() = default;
    virtual bool owns(uint16_t port) const = 0;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
    // At delivery points (throttled): exchange bytes with the host, update IRQ lines.
    virtual void service(int64_t now) { (void)now; }
    // Once the program has stopped writing for a moment (request_transmit): move what it
    // wrote on, without the host.
    virtual void transmit() {}
    // Before the machine sleeps: descriptors to wake on, and the latest time (virtual ns)
    // by which it needs service again (leave `wake` alone when nothing is due).
    virtual void idle_wait(std::vector<pollfd>& fds, int64_t& wake) { (void)fds; (void)wake; }
    // How soon a waiting machine must take its timer ticks for this device's sake.
    virtual tick_need idle_ticks() const { return tick_need::batched; }

    // False while service() and transmit() would do nothing (a port with no line behind
    // it and nothing left to drop): delivery points pass it by without a call.
    bool delivery_work = true;
};
void attach(io_device* d);
void detach(io_device* d);
// A device was given bytes to move: its transmit() runs at the first full delivery point
// that follows a whole stride without a request, so a writer's bytes go together.
void request_transmit();

// ---- Delivery points and idle ------------------------------------------------------------
// Every public pc:: call runs deliver() first: services devices (throttled), raises due
// timer ticks and host events, and runs pending interrupt handlers when IF allows.
void deliver();
// Called by the BIOS keyboard when INT 16h 01h finds no key: after a few empty polls in
// a row the machine sleeps in poll() until a key, a device's descriptor or a due tick.
void note_idle_poll();
void note_activity();
// Called by a port when the program, its transmitter left to the interrupt, reads the
// modem status while the host line holds the transmitter (the caller reads slower than
// the program writes): after a short spin the machine sleeps until the line takes more, a
// tick or a device event.
void note_transmit_wait();

// ---- Text page (video.cpp) ---------------------------------------------------------------
struct cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};
struct text_page {
    static constexpr int rows = 25, cols = 80;
    cell cells[rows][cols];
    int cur_row = 0, cur_col = 0;  // 0-based
    // The row's last cell was written and no cursor move followed on it: its text went on
    // at the start of the row below, as a wrapped line does.
    bool ran_on[rows] = {};
    uint64_t generation = 0;       // bumped on every change, so the host console redraws only when needed
    uint64_t bells = 0;            // BELs the teletype has sounded; the host beeps when this rises
};
text_page& screen();
void reset_screen();
// Four INT 10h calls of the console driver on page 0, row and column within the page: each
// takes its delivery point, then does the call itself where a declared window hook would
// only hand it on, true; false leaves the call for the handler at the vector.
bool driver_write_cell(uint8_t ch, uint8_t attr);  // 09h, one cell
bool driver_read_cursor(int& row, int& col);        // 03h
bool driver_move_cursor(int row, int col);          // 02h
bool driver_teletype_control(uint8_t ch);           // 0Eh with BEL, BS, LF or CR only

// ---- Console device (ansi.cpp) -----------------------------------------------------------
// DOS character output: one byte into the console ANSI driver, which draws through INT 10h.
void console_write(uint8_t byte);
// INT 21h 02h with `ch`, `at_vector` standing at INT 21h, where a declared output hook
// would hand it on to DOS as it came (dos.cpp); dos_char_out is DOS's own 02h, which the
// CPU then runs without the hook.
bool dos_output_passes(handler at_vector, uint8_t ch);
// The vector table as it stands, for a service that looks at a vector at every call
// (get_vector, without the call).
extern const handler* const vector_table;
void dos_char_out(regs& r);
void reset_console_driver();  // built afresh as DOS loads it, at power on (ansi.cpp)

// ---- Keyboard (keyboard.cpp) -------------------------------------------------------------
// A PC key: scan code in the high byte, character in the low byte (0 for extended keys).
bool push_key(uint16_t key);  // into the 16-key BIOS buffer; false when it is full
void raise_break();           // Ctrl-Break: INT 23h at the next delivery point

// ---- The host's signals (host/host.cpp) ---------------------------------------------------
// SIGINT and SIGTERM read as Ctrl-Break; SIGHUP as the caller's line hanging up (every
// host-backed line drops DCD), but not the one the sysop's terminal sends as it closes;
// SIGPIPE and SIGXFSZ are ignored (writes fail instead). On another board none comes.
bool host_hangup();
// A SIGINT or SIGTERM came that no delivery point has taken yet.
bool host_break_pending();
bool take_signal_break();  // SIGINT/SIGTERM arrived since the last look: taken now
// A host signal (SIGINT, SIGTERM, or the caller's SIGHUP) has reached the machine.
bool host_signalled();
// The sysop's terminal went away. With no caller's line open the sysop was the caller:
// the program is asked to end, as by Ctrl-Break; else it goes on without a local screen.
void terminal_gone();
// How a report names a setting: "--log" when the program's option gave it, else the
// variable itself ("TOLMEC_LOG").
std::string setting_origin(const char* variable);

// ---- The sysop's terminal (core/sysop_terminal.cpp) -------------------------------------
// Where the sysop sees the text page and types: the board's (struct sysop_terminal below);
// headless when none.
bool console_headless();
void console_suspend();  // hand the terminal to a child program (DOS exec)
void console_resume();   // take it back and draw the page again
// Lines shown on the local screen before the page is up, or on failures pc/ itself sees
// (a line backend that can't open): written to the page through the console device.
void report(const std::string& text);

// ---- Serial lines -------------------------------------------------------------------------
class line_end;  // serial/line.h
enum class uart_kind { ns16550a, ns16450 };  // 16450 stands for the FIFO-less 8250/16450
// Runs on a port's first register access; null means the line could not open (the
// reason in `error`; the port then has no carrier).
using line_opener = std::function<std::shared_ptr<line_end>(std::string& error)>;
// The programs' lines: COMn as TOLMEC_COMn sets it (serial/com_board.cpp).
line_opener line_from_settings(int com, uart_kind& kind);
// What stands behind COMn, as a setting: the line the program named (set_com_line), else
// TOLMEC_COMn, else the PC's own port (/dev/ttySn-1).
std::string com_line_setting(int com);
// Before another program takes the machine (DOS exec): what the program wrote to each
// line reaches the host, so the caller reads it while the other program runs.
void hand_over_lines();
// How COMn's line stood, for the call log: `failed` when the program used the port and its
// line could not be opened; `charset` what the caller was sent ("cp437", "utf8"; empty
// without a line).
struct com_line_state {
    bool failed = false;
    std::string charset;
};
com_line_state com_line_state_of(int com);
// Before the program opens anything: the first TOLMEC_COMn whose descriptor the BBS did not
// pass, or whose descriptor or path is of a kind no line can be, as "<setting>: <what it
// is>"; empty when all fit.
std::string com_settings_misfit();
// Whether descriptor `fd` (standard input, output or error) is the file a COM line stands
// on: then it is the caller's, and nothing of the sysop's may use it.
bool on_a_com_line(int fd);
// At power-on, before the program opens a file: the descriptors open now are the ones
// the BBS passed, and only those can be a caller's line.
void note_passed_descriptors();
// What a file is, for a message: "a regular file", "a terminal", "a socket".
std::string file_kind_text(const struct stat& st, bool tty);

// ---- Boards -------------------------------------------------------------------------------
// The sysop's terminal as a board has it (the host's: host/host_console.cpp), reached at
// delivery points and by DOS; every member is set.
struct sysop_terminal {
    void (*service)();    // keys in, page out (throttled by the caller)
    bool (*headless)();   // nobody sees the page: no terminal, or it went away
    // The program has named its lines (a key read): where the page goes may be chosen.
    void (*choose)();
    void (*suspend)();    // hand the terminal to a child program (DOS exec)
    void (*resume)();     // take it back and draw the page again
    void (*reporting)(const std::string& text);  // pc::report's line, before the page has it
    void (*reported)();                          // ... and once the page has it
    void (*shut_down)();  // power off: the last screen left standing (shutdown_console)
    // A line for the sysop once the terminal is given back at the end.
    void (*tell_at_end)(const std::string& text);
};

// What stands at the machine's host ends, chosen at power-on: the host board (host
// clock, TOLMEC_ settings, the sysop's terminal) or any other that fills these in.
struct board {
    void (*start)();       // before the devices: the clock, and what the host needs first
    void (*console_on)();  // the sysop's terminal, or headless
    // What stands behind COM n (1-4), and which UART is fitted there.
    line_opener (*line)(int com, uart_kind& kind);
    // A stepped clock: every delivery point moves it this far and services every device.
    // 0: the clock runs by itself and device service is throttled.
    int64_t step_ns;
    void (*at_delivery)();  // at every full delivery point, before the devices; may be null
    // Sleeps end on the host's tick batch (many waiting doors cost little), else at the
    // next due tick or device event.
    bool batch_idle_ticks;
    // The idle machine's wait: until machine time `wake` or one of `fds`.
    void (*sleep)(std::vector<pollfd>& fds, int64_t wake);
    // A program polls with nothing to read but does not count as waiting yet: the host
    // may run someone else meanwhile (the caller's side, just woken on our output).
    // May be null.
    void (*release_slice)() = nullptr;
    // Called first by pc::exit, which then ends the process when it returns; may be null.
    // The test board's may end the test's run instead (pc::test::exits_throw).
    void (*exit)(int status) = nullptr;
    // Someone sees the local screen and types on it (pc::sysop_console). Null: nobody.
    bool (*sysop_present)() = nullptr;
    // The sysop's terminal. Null: one nobody sees.
    const sysop_terminal* terminal = nullptr;
};

// ---- Power on and off ---------------------------------------------------------------------
// One sequence for every board: start, the machine built (core/the_machine.h) and the
// BIOS's and DOS's handlers set in it, the COM board built, the console, IF set.
void power_on(const board& b);
void power_off();  // program end: lines closed, ttys restored, the last screen left standing
void power_off_quietly();  // lines closed; the screen is neither kept nor shown

// The parts of power-on: the build_ ones build their device afresh; the install_ ones are
// the BIOS's set-up, its handlers and data put into the CPU just built.
// The CPU (core/cpu_device.h) afresh: every vector a bare IRET, IF clear, the BIOS data at
// its defaults, the PIC and PIT alone on the bus; the delivery points start over and take
// the board's settings.
void build_cpu(const board& b);
void install_timer();     // INT 08h BIOS handler: count word at 0040:006Ch, EOI
void install_keyboard();  // INT 16h, INT 23h default
void build_video();       // the colour adapter afresh (dos/video_adapter.h), INT 10h the BIOS's
// DOS (dos/dos_kernel.h) loaded afresh, INT 21h its service; taken down, every file the
// program left open closed.
void build_dos();
void take_down_dos();
// The COM board (serial/com_board.cpp): COM1-COM4 built afresh, their lines opened on first
// use; taken down, its lines closed and ttys restored.
void build_com_board(line_opener (*line)(int com, uart_kind& kind));
void take_down_com_board();
void shutdown_console();  // leave the last screen standing; headless: non-blank rows to stderr

}  // namespace pc
