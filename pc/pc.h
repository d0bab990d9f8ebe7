// The virtual PC as the door sees it: the CPU's interrupt flag and INT instruction,
// port I/O, the BIOS data area, and the few C-runtime services a DOS program of the
// time took from its compiler's library. Every call here is a delivery point: pending
// hardware interrupts are delivered on the way in, when the interrupt flag allows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The register block an interrupt handler takes. Segment registers are kept for form;
// a far pointer a service takes or returns travels in `ptr` (data: DS:DX, ES:BX) or in
// `fn` (an interrupt handler, for INT 21h 25h/35h).
struct regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint16_t flags = 0;
    void* ptr = nullptr;
    void (*fn)(regs&) = nullptr;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    bool carry() const { return flags & 0x0001; }
    bool zero() const { return flags & 0x0040; }
};

using handler = void (*)(regs&);

constexpr uint16_t flag_cf = 0x0001;  // carry: a DOS call failed
constexpr uint16_t flag_zf = 0x0040;  // zero: INT 16h 01h found no key
constexpr uint16_t flag_if = 0x0200;

// CPU
void cli();
void sti();
bool interrupts_enabled();
void intr(uint8_t vector, regs& r);  // INT n: runs the handler now in the vector table

// A handler at INT 10h that keeps a window of the page's rows 0 to *bottom and hands 02h
// (DH at most *bottom), 03h, 09h and the teletype's BEL, BS, CR and LF (this one while the
// cursor is above *bottom) on to `below` unchanged, telling `attr_noted` (if not null) the
// attribute of each 09h first. While it stands at INT 10h with the BIOS below it, the
// machine's console driver does those calls without it, to the same effect.
struct window_hook {
    handler hook = nullptr;
    handler below = nullptr;
    const uint8_t* bottom = nullptr;
    void (*attr_noted)(uint8_t) = nullptr;
};
void declare_window_hook(const window_hook& w);  // no delivery point: it moves nothing; {} withdraws

// A handler at INT 21h that hands 02h with any character but a line feed on to `below`
// unchanged. While it stands at INT 21h with DOS below it, the machine writes those
// characters without it, to the same effect.
struct dos_output_hook {
    handler hook = nullptr;
    handler below = nullptr;
};
void declare_dos_output_hook(const dos_output_hook& h);  // no delivery point; {} withdraws

// Ports
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

// Real-mode memory; only the BIOS data area (segment 0040h) is backed.
uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pokew(uint16_t seg, uint16_t off, uint16_t value);

// The host's word on a serial line, which no UART register carries: true once the host has
// said that the caller on the UART at `base` is gone for good (the BBS's hang-up signal, end
// of file or a reset on a socket, a pty hung up) and all they sent has reached the UART. A
// modem's DCD is not this: a real line's carrier is read from the MSR, as on any PC.
bool line_gone(uint16_t base);
// The host asked the program to end (SIGTERM, SIGINT, SIGHUP) long enough ago that no
// wait on the caller's output is worth more: the program ends within a second of the ask.
bool host_end_overdue();

// The host's own clock in milliseconds, never scaled by TOLMEC_CLOCK_RATE (the stepped
// clock on a board that steps it): for limits that guard against a stalled peer, which a
// faster machine clock must not shorten.
uint32_t host_ms();

// C runtime: text streams, standard output, environment, programs.
struct stream;
stream* fopen(const char* path, const char* mode);  // "r"/"rt": CR LF reads as LF, Ctrl-Z ends
char* fgets(char* buf, int size, stream* s);        // at most size-1 bytes, stops after LF
int fclose(stream* s);
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // DOS standard output
int puts_stdout(const char* text);                  // DOS standard output, no newline added
const char* getenv(const char* name);
int system(const char* command);  // the command processor; waits for it to end
[[noreturn]] void exit(int status);  // ends the program; the screen keeps showing what it showed
// The host's words for why the last DOS file call (INT 21h 3Ch, 3Dh, 3Fh, 40h, 5Bh) failed,
// which DOS's error codes cannot carry ("Permission denied", "File too large"); "" when the
// last call did not fail or the host said nothing.
const char* host_file_error();
// True when a sysop sees the local screen and can type on it; settles the choice of
// console, as reading a key would.
bool sysop_console();

// The call log: one line per call appended to TOLMEC_LOG (read as the line is written),
// in one write, so nodes sharing the file never mix their lines. The door gives what it
// knows of the call; a log that can't be written is told the sysop once, at the end.
struct call_time {
    int year, month, day, hour, minute, second;
};
struct call_record {
    call_time start, end;
    const char* node;
    const char* caller;
    const char* drop_file;
    int com;             // the COM port of the caller's line; 0 for a local call
    int minutes;         // used in the door
    const char* reason;  // the door's: a host signal that ended the call makes it `signal`
    int status;          // what the program exits with
    const char* error;   // what went wrong that the sysop should hear of (a drop file not written back); may be null
};
void log_call(const call_record& call);
// The door's own log: a line of time, node, door and text appended to TOLMEC_DOOR_LOG, when
// set, in one write as above, control bytes escaped; a failure is told the sysop once, at
// the end.
void log_door_line(const call_time& at, const char* node, const char* door, const char* text);
// The program has settled why the call ends (its close has begun): a host signal from now
// on is not the reason the log gives.
void call_end_settled();

// Serial lines. COM n (1-4), not yet used, is to stand on the line `setting` names, in
// the form of a TOLMEC_COMn value ("fd:7,telnet"): for a program that learns its caller's
// line from elsewhere, such as its drop file. A TOLMEC_COMn that is set wins: the port is
// left alone and the answer is true. False, with the setting and the reason in `why` (may
// be null) as "<setting>: <reason>", when the setting is malformed, names a descriptor that
// is not open (or that the program opened itself), one that is not of the kind `want`
// asks for ("a regular file, not a socket"), or the port is in use.
// The programs' boards honour it; a board with lines of its own (the test board) keeps them.
enum class line_kind {
    any,     // a socket, a terminal, a pipe or a FIFO
    socket,
    tty,
};
// `named_by` (may be null) is what named it, for the line the sysop reads as it opens:
// "COM1 = fd:7,telnet=negotiated, as /bbs/node1/DOOR32.SYS names it".
bool set_com_line(int com, const char* setting, char* why, size_t why_len, line_kind want = line_kind::any,
                  const char* named_by = nullptr);
// The caller's character set on COM n as the line stands now: true when the door's CP437
// reaches the caller as UTF-8 (,charset=utf8, or auto and the terminal answered so).
bool com_line_utf8(int com);
// The program runs without a caller's line, for `reason` ("DOOR.SYS says COM0: (a local
// session)"): each TOLMEC_COMn that is set is said to go unused, on the local screen and,
// when there is none, on standard error at once. The number of them.
int note_com_lines_unused(const char* reason);
// A warning for the sysop alone, one short plain-ASCII line: on the local screen, and at
// once on standard error when there is no screen. Never on the caller's line.
void warn_sysop(const char* text);

// A setting as the sysop gave it, for a message about its value: "--page-length=abc" when
// the option named it, else "TOLMEC_PAGE_LENGTH=abc", the value shown as short plain ASCII.
// Valid until the next call.
const char* setting_as_given(const char* variable);

// The caller's screen in rows and columns, as the line behind the UART at `base` tells
// it (a pty's window size, a telnet client's NAWS), looked at afresh on each call. False
// when the line does not say (a modem, pipes, a client that keeps it to itself) or the
// port's line is not open.
bool line_screen_size(uint16_t base, int& rows, int& cols);
// Before power-on: a line that tells no screen size (a DOOR32.SYS socket, pipes) asks the
// caller's terminal at connect, bounded as ,charset=auto is, unless its setting says
// otherwise with ,size=. For doors of the kit; the programs' lines ask only when told.
void ask_unknown_screen_sizes();

// The entry point of a program on this machine: powers the PC up from the TOLMEC_
// settings, runs `program`, powers down, and returns the exit status.
int run(int argc, char** argv, int (*program)(int argc, char** argv));

// What a program says about itself to its host, before the machine is on.
struct program_info {
    const char* name;        // "tolmec1p"
    const char* version;     // "1.1"
    const char* usage_line;  // one line, for a bad start
    const char* help;        // the whole of --help
};
// As above, with the host's options taken first: -h/--help and --version answer on the
// host's standard output and end at once; --com1= ... --com4=, --console=, --log= and
// --page-length= before the first argument stand for their TOLMEC_ settings and win over
// them; an unknown option (any other word that starts with "-", as -x) ends with the usage
// line. The program sees its arguments without them.
// Started with no argument at all, the usage line follows the program's own last words.
int run(const program_info& info, int argc, char** argv, int (*program)(int argc, char** argv));

}  // namespace pc
