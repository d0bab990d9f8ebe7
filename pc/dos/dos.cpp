// The DOS service at INT 21h: console output, vectors, date and time, the file layer
// (dos_files.cpp), running a program and ending this one.
//
// Pointers travel in regs::ptr (DS:DX on DOS) and handlers in regs::fn (DS:DX for 25h,
// ES:BX from 35h). Running a program, 4Bh, takes:
//     AL = 0 (load and execute)
//     ptr = the program's path, NUL-terminated: a DOS name, or a bare name looked up in $PATH
//     CX = length of the arguments stored right after that NUL, each ended by a NUL
//          ("-c\0echo hi\0"); CX = 0 runs the program without arguments
// and returns, carry clear, AX = the program's exit status (128 + signal number when a
// signal ended it), also kept for 4Dh. Carry set with AX = 2 when the program could not
// be found, 5 when it could not be run.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/core/core_internal.h"
#include "pc/dos/dos_files.h"
#include "pc/dos/dos_kernel.h"
#include "pc/machine.h"

namespace pc {

namespace {

dos::kernel& the_dos() { return dos::the_kernel(); }

// 06h with DL = FFh: a key if one is waiting (ZF clear), else ZF set, without waiting.
void direct_console_input(regs& r) {
    if (the_dos().pending_scan) {
        r.set_al(the_dos().pending_scan);
        the_dos().pending_scan = 0;
        r.flags &= ~flag_zf;
        return;
    }
    regs k;
    k.set_ah(0x01);
    intr(0x16, k);
    if (k.zero()) {
        r.set_al(0);
        r.flags |= flag_zf;
        return;
    }
    k = regs{};
    k.set_ah(0x00);
    intr(0x16, k);
    if (k.al() == 0) the_dos().pending_scan = k.ah();
    r.set_al(k.al());
    r.flags &= ~flag_zf;
}

// 09h: the text ends at '$'; a missing one stops at 64 KiB rather than running on forever.
void write_dollar_string(regs& r) {
    const auto* text = static_cast<const uint8_t*>(r.ptr);
    for (size_t i = 0; text && i < 0x10000 && text[i] != '$'; ++i) console_write(text[i]);
    r.set_al('$');
}

// ---- 4Bh ----------------------------------------------------------------------------------

struct saved_signals {
    struct sigaction intr_action, quit_action;
};

// The child shares our terminal: like system(3), we let Ctrl-C and Ctrl-\ reach only it.
saved_signals ignore_terminal_signals() {
    saved_signals s;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &s.intr_action);
    sigaction(SIGQUIT, &ignore, &s.quit_action);
    return s;
}

void restore_signals(const saved_signals& s) {
    sigaction(SIGINT, &s.intr_action, nullptr);
    sigaction(SIGQUIT, &s.quit_action, nullptr);
}

// When standard input, output or error is the caller's line (`stdio`, or a handle the
// drop file gave that is one of them), a program run for the sysop must not inherit them:
// that would hand a shell to whoever dialled in, or the caller's keys to the sysop's shell.
// It gets the sysop's terminal when one is named and is not the caller's, else nothing.
// Opened before the fork (close-on-exec); -1 when even /dev/null would not open.
int stdio_for_child() {
    const char* console = std::getenv("TOLMEC_CONSOLE");
    if (console && console[0] == '/') {
        const int fd = ::open(console, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && isatty(fd) && !on_a_com_line(fd)) return fd;
        if (fd >= 0) ::close(fd);
    }
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
}

void give_child_safe_stdio(int fd, bool replace) {
    if (!replace) return;
    if (fd < 0) _exit(127);
    for (int std_fd = 0; std_fd <= 2; ++std_fd) ::dup2(fd, std_fd);  // dup2 clears close-on-exec
}

// Between fork and exec: only calls that are safe there, and nothing that allocates.
[[noreturn]] void exec_child(char* const* argv, bool search_path, int report_fd, int stdio_fd, bool replace_stdio) {
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    give_child_safe_stdio(stdio_fd, replace_stdio);
    // Lines and files of the door (a caller's socket among them) stay with the door;
    // only the close-on-exec pipe that reports a failed exec survives, moved to fd 3.
    if (report_fd != 3) {
        if (::dup3(report_fd, 3, O_CLOEXEC) < 0) _exit(127);
        report_fd = 3;
    }
    ::close_range(4, ~0U, 0);

    if (search_path)
        ::execvp(argv[0], argv);
    else
        ::execv(argv[0], argv);
    const int e = errno;
    [[maybe_unused]] ssize_t n = ::write(report_fd, &e, sizeof e);
    _exit(127);
}

void exec_program(regs& r) {
    if (r.al() != 0) return dos::fail(r, dos::invalid_function);
    const char* path = static_cast<const char*>(r.ptr);
    if (!path || !*path) return dos::fail(r, dos::file_not_found);

    std::vector<std::string> args;
    const char* tail = path + std::strlen(path) + 1;
    for (size_t at = 0; at < r.cx;) {
        const size_t len = strnlen(tail + at, r.cx - at);
        args.emplace_back(tail + at, len);
        at += len + 1;
    }

    const bool search_path = std::strpbrk(path, "/\\:") == nullptr;
    std::string program = path;
    if (!search_path) {
        const dos::host_path p = dos::resolve(path);
        if (p.error) return dos::fail(r, p.error);
        program = p.path;
    }

    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return dos::fail(r, dos::access_denied);
    hand_over_lines();
    console_suspend();
    const bool replace_stdio = on_a_com_line(STDIN_FILENO) || on_a_com_line(STDOUT_FILENO) ||
                               on_a_com_line(STDERR_FILENO);
    const int stdio_fd = replace_stdio ? stdio_for_child() : -1;
    const saved_signals saved = ignore_terminal_signals();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        exec_child(argv.data(), search_path, report[1], stdio_fd, replace_stdio);
    }
    if (stdio_fd >= 0) ::close(stdio_fd);
    ::close(report[1]);
    int exec_errno = 0;
    const bool exec_failed = pid > 0 && ::read(report[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno;
    ::close(report[0]);
    int status = 0;
    if (pid > 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    // The machine stood still while the child ran: its ticks are past, not due now.
    core::pass_overdue_ticks(now_ns());
    restore_signals(saved);
    console_resume();

    if (pid < 0) return dos::fail(r, dos::access_denied);
    if (exec_failed) return dos::fail(r, exec_errno == ENOENT ? dos::file_not_found : dos::access_denied);
    the_dos().last_return_code = WIFEXITED(status) ? uint16_t(WEXITSTATUS(status)) : uint16_t(0x0100 | (128 + WTERMSIG(status)));
    r.ax = the_dos().last_return_code & 0xFF;
}

void read_date_time(regs& r) {
    const wall_time t = wall_clock();
    if (r.ah() == 0x2A) {
        r.cx = uint16_t(t.year);
        r.set_dh(uint8_t(t.month));
        r.set_dl(uint8_t(t.day));
        r.set_al(uint8_t(t.weekday));
    } else {
        r.set_ch(uint8_t(t.hour));
        r.set_cl(uint8_t(t.minute));
        r.set_dh(uint8_t(t.second));
        r.set_dl(uint8_t(t.hundredths));
    }
}

void dos_service(regs& r) {
    r.flags &= ~flag_cf;
    // Powered off, no DOS is loaded: what is left at the vector does nothing.
    if (!dos::kernel_built) return dos::fail(r, dos::invalid_function);
    switch (r.ah()) {
        case 0x02:
            console_write(r.dl());
            r.set_al(r.dl());
            return;
        case 0x06:
            if (r.dl() == 0xFF) return direct_console_input(r);
            console_write(r.dl());
            r.set_al(r.dl());
            return;
        case 0x09: return write_dollar_string(r);
        case 0x25: return set_vector(r.al(), r.fn);
        case 0x35:
            r.fn = get_vector(r.al());
            return;
        case 0x2A:
        case 0x2C: return read_date_time(r);
        case 0x39:
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
        case 0x40:
        case 0x42:
        case 0x5B: return dos::file_service(r);
        case 0x4B: return exec_program(r);
        case 0x4C: pc::exit(r.al());
        case 0x4D:
            // AH: 0 ended normally, 1 ended by a signal (DOS's "by Ctrl-C").
            r.ax = the_dos().last_return_code;
            the_dos().last_return_code = 0;
            return;
        default: return dos::fail(r, dos::invalid_function);
    }
}

}  // namespace

void declare_dos_output_hook(const dos_output_hook& h) {
    if (dos::kernel_built) the_dos().declared_output = h.below == dos_service ? h : dos_output_hook{};
}

bool dos_output_passes(handler at_vector, uint8_t ch) {
    return dos::kernel_built && at_vector == the_dos().declared_output.hook && at_vector && ch != 0x0A;
}

void dos_char_out(regs& r) { dos_service(r); }

// Power on: DOS loaded afresh, INT 21h its service.
void build_dos() {
    take_down_dos();
    new (dos::kernel_slot) dos::kernel;
    dos::kernel_built = true;
    set_vector(0x21, dos_service);
}

void take_down_dos() {
    if (!dos::kernel_built) return;
    dos::kernel_built = false;
    the_dos().~kernel();
}

}  // namespace pc
