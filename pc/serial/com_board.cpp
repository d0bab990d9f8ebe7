// The COM board: COM1-COM4 at the addresses and IRQs a PC has them, sharing IRQ lines two
// by two, and what stands behind each port: the line TOLMEC_COMn sets, or the one the
// program names; and the checks of those settings against the descriptors passed in.
#include "pc/serial/com_board.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "pc/hardware.h"
#include "pc/serial/line.h"

namespace pc {

namespace {

std::optional<com_board> the_board;  // while the machine is on
const std::array<std::unique_ptr<uart_port>, 4> no_ports;
const std::optional<line_setting> not_named;

const std::array<std::unique_ptr<uart_port>, 4>& fitted() { return the_board ? the_board->ports : no_ports; }
const std::optional<line_setting>& named_line(int com) { return the_board ? the_board->named_lines[size_t(com - 1)] : not_named; }
line_charset unnamed_charset = line_charset::cp437;
size_probe unnamed_size_probe = size_probe::line;

std::string com_variable(int com) { return "TOLMEC_COM" + std::to_string(com); }

// Set but empty counts as unset, as everywhere else.
bool com_variable_set(int com) {
    const char* v = std::getenv(com_variable(com).c_str());
    return v != nullptr && *v != '\0';
}

bool refuse(char* why, size_t why_len, const std::string& text) {
    if (why != nullptr && why_len > 0) std::snprintf(why, why_len, "%s", text.c_str());
    return false;
}

}  // namespace

com_board::com_board(line_opener (*line)(int com, uart_kind& kind)) {
    for (int n = 1; n <= 4; ++n) {
        const com::port& cp = com::of(n);
        uart_kind kind = uart_kind::ns16550a;
        line_opener open = line(n, kind);
        auto p = std::make_unique<uart_port>(cp.base, cp.irq, kind, std::move(open));
        p->wiring.ctx = p.get();
        p->wiring.irq_changed = [](void* port, bool) { the_board->irq_changed(static_cast<uart_port*>(port)->irq()); };
        ports[size_t(n - 1)] = std::move(p);
        attach(ports[size_t(n - 1)].get());
    }
}

com_board::~com_board() {
    for (auto& p : ports) {
        detach(p.get());
        p->close();
        p.reset();
    }
    for (int irq = 0; irq < 16; ++irq)
        if (irq_levels_[size_t(irq)]) set_irq_line(irq, false);
}

void com_board::irq_changed(int irq) {
    bool level = false;
    for (const auto& p : fitted())
        if (p && p->irq() == irq && p->irq_output()) level = true;
    if (level == irq_levels_[size_t(irq)]) return;
    irq_levels_[size_t(irq)] = level;
    set_irq_line(irq, level);
}

uart_port* installed_uart(int com) {
    if (com < 1 || com > 4) return nullptr;
    return fitted()[size_t(com - 1)].get();
}

line_opener line_from_settings(int com, uart_kind& kind) {
    const line_setting env = parse_line_setting(com, std::getenv(com_variable(com).c_str()));
    kind = env.kind;
    // Which line is decided at the first register access: by then the program may have named one.
    return [env, com](std::string& error) -> std::shared_ptr<line_end> {
        const std::optional<line_setting>& named = named_line(com);
        line_setting s = named ? *named : env;
        if (!s.charset_given) s.charset = unnamed_charset;
        if (!s.size_given) s.size = unnamed_size_probe;
        if (!s.error.empty()) {
            error = s.label() + ": " + s.error;
            return nullptr;
        }
        // The sysop should see which line stands in for an unset TOLMEC_COMn: the PC's own
        // port, or the one the program named (a DOOR32.SYS handle), which is as it should be.
        const std::string com_is = "COM" + std::to_string(s.com) + " = " + s.value;
        if (named)
            report(com_is + ", as " + (s.named_by.empty() ? std::string("the program named it") : s.named_by + " names it"));
        else if (s.defaulted)
            report(com_is + ", no TOLMEC_COM" + std::to_string(s.com) + " set");
        return open_host_line(s, error);
    };
}

void set_unnamed_charset(line_charset c) { unnamed_charset = c; }
void set_unnamed_size_probe(size_probe p) { unnamed_size_probe = p; }
void ask_unknown_screen_sizes() { set_unnamed_size_probe(size_probe::unknown); }

std::string com_line_setting(int com) {
    if (com < 1 || com > 4) return {};
    if (const auto& named = named_line(com)) return named->value;
    return parse_line_setting(com, std::getenv(com_variable(com).c_str())).value;
}

void hand_over_lines() {
    for (const auto& p : fitted())
        if (p) p->hand_over();
}

bool line_gone(uint16_t base) {
    deliver();
    for (const auto& p : fitted())
        if (p && p->base() == base) return p->caller_gone();
    return false;
}

com_line_state com_line_state_of(int com) {
    com_line_state state;
    const uart_port* port = installed_uart(com);
    if (port == nullptr || !port->opened()) return state;
    if (const line_end* line = port->line()) state.charset = line->charset();
    else state.failed = true;
    return state;
}

bool com_line_utf8(int com) { return com_line_state_of(com).charset == "utf8"; }

bool set_com_line(int com, const char* setting, char* why, size_t why_len, line_kind want, const char* named_by) {
    uart_port* port = installed_uart(com);
    const std::string name = "COM" + std::to_string(com);
    if (port == nullptr) return refuse(why, why_len, name + ": no such port");
    if (com_variable_set(com)) return true;
    if (port->opened()) return refuse(why, why_len, name + " is in use already");
    if (setting == nullptr || *setting == '\0') return refuse(why, why_len, name + ": no line named");
    line_setting s = parse_line_setting(com, setting);
    // Its reports then read "COM1 (TOLMEC_COM1 unset) fd:7,telnet: ...", which is how it stands.
    s.defaulted = true;
    s.want = want;
    if (named_by != nullptr) s.named_by = named_by;
    std::string reason;
    if (!line_can_open(s, reason)) return refuse(why, why_len, s.label() + ": " + reason);
    port->set_kind(s.kind);
    the_board->named_lines[size_t(com - 1)] = std::move(s);
    return true;
}

std::string com_settings_misfit() {
    for (int com = 1; com <= 4; ++com) {
        if (!com_variable_set(com)) continue;
        const line_setting s = parse_line_setting(com, std::getenv(com_variable(com).c_str()));
        std::string why;
        if (!line_target_fits(s, why)) return s.label() + ": " + why;
    }
    return {};
}

bool on_a_com_line(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    for (int com = 1; com <= 4; ++com) {
        const auto& named = named_line(com);
        // A PC's own port that nothing names or uses is nobody's line (a serial console).
        const uart_port* port = installed_uart(com);
        if (!named && !com_variable_set(com) && !(port && port->opened())) continue;
        if (line_stands_on(named ? *named : parse_line_setting(com, std::getenv(com_variable(com).c_str())), st))
            return true;
    }
    return false;
}

bool line_screen_size(uint16_t base, int& rows, int& cols) {
    for (const auto& p : fitted())
        if (p && p->base() == base) return p->screen_size(rows, cols);
    return false;
}

int note_com_lines_unused(const char* reason) {
    int unused = 0;
    for (int com = 1; com <= 4; ++com) {
        if (!com_variable_set(com)) continue;
        report(std::string(reason ? reason : "") + "; " + com_variable(com) + " is set but not used");
        ++unused;
    }
    return unused;
}

void build_com_board(line_opener (*line)(int com, uart_kind& kind)) {
    the_board.reset();
    the_board.emplace(line);
}

void take_down_com_board() { the_board.reset(); }

}  // namespace pc
