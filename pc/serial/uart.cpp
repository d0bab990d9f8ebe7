// The UART model: registers as an 8250/16450 or 16550A shows them, a transmitter that
// hands what was written to its line at the machine's next transmit point (so a driver
// fills the FIFO in bursts, as on a real line) and as fast as the line takes bytes, and a
// receiver paced at the line's speed, so the door's driver meets the timing it was
// written for. Then COM1-COM4 and the line behind each: TOLMEC_COMn, or one the program
// names.
#include "pc/serial/uart.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "pc/hardware.h"
#include "pc/uart_regs.h"

namespace pc {

uart_port::uart_port(uint16_t base, int irq, uart_kind kind, opener open)
    : base_(base), irq_(irq), kind_(kind), open_(std::move(open)) {
    delivery_work = false;  // no line before its first access, and nothing sent
}

int64_t uart_port::char_ns() const {
    const uint32_t bps = line_ ? std::max<uint32_t>(line_->bps(), 1) : 115200;
    if (bps != char_bps_) {
        char_bps_ = bps;
        char_ns_ = char_time_ns(bps);
    }
    return char_ns_;
}

void uart_port::open_line() {
    opened_ = true;
    std::string said;  // why the line did not open, or what it found at open
    line_ = open_ ? open_(said) : nullptr;
    delivery_work = true;
    if (!said.empty()) wiring.report(wiring.ctx, said);
    if (!line_) return;
    // The lines were already up when the port came on: no delta bits for them. A caller
    // who hung up before we started must show no carrier at the first look, so the host
    // is asked before the first reading.
    const int64_t now = clock();
    line_->service(now);
    refresh_modem(now);
    msr_delta_ = 0;
    rx_last_ = now;
    rx_due_ = now + char_ns();  // nothing completes before the line has been on for a character
}

void uart_port::set_kind(uart_kind k) {
    kind_ = k;
    if (k == uart_kind::ns16450 && fifo_on_) {
        fifo_on_ = false;
        rx_.clear();
        tx_.clear();
        trigger_ = 1;
        sources_changed();
    }
}

void uart_port::close() {
    drain_transmitter();  // what the program wrote last is on its way
    if (line_) line_->close();
    line_.reset();
    sources_changed();  // the output is forced low here: the next access works it out again
    if (irq_out_) {
        irq_out_ = false;
        wiring.irq_changed(wiring.ctx, false);
    }
}

void uart_port::hand_over() {
    drain_transmitter();
    if (line_) line_->hand_over();
}

// ---- Modem status -----------------------------------------------------------------------

uint8_t uart_port::msr_lines() const {
    if (mcr_ & uart::mcr_loop) {
        // Loopback wires the modem outputs back to the inputs.
        return uint8_t(((mcr_ & uart::mcr_rts) ? uart::msr_cts : 0) | ((mcr_ & uart::mcr_dtr) ? uart::msr_dsr : 0) |
                       ((mcr_ & uart::mcr_out1) ? uart::msr_ri : 0) | ((mcr_ & uart::mcr_out2) ? uart::msr_dcd : 0));
    }
    return msr_status_;
}

void uart_port::refresh_modem(int64_t now) {
    uint8_t s = 0;
    if (mcr_ & uart::mcr_loop) {
        s = msr_lines();
    } else if (line_) {
        const modem_lines m = line_->status(now);
        s = uint8_t((m.cts ? uart::msr_cts : 0) | (m.dsr ? uart::msr_dsr : 0) | (m.ri ? uart::msr_ri : 0) |
                    (m.dcd ? uart::msr_dcd : 0));
    }
    const uint8_t was = msr_status_;
    const uint8_t changed = uint8_t(s ^ was);
    if (changed & uart::msr_cts) msr_delta_ |= uart::msr_dcts;
    if (changed & uart::msr_dsr) msr_delta_ |= uart::msr_ddsr;
    if ((was & uart::msr_ri) && !(s & uart::msr_ri)) msr_delta_ |= uart::msr_teri;  // trailing edge only
    if (changed & uart::msr_dcd) msr_delta_ |= uart::msr_ddcd;
    msr_status_ = s;
    if (changed) sources_changed();
}

// ---- Interrupts -------------------------------------------------------------------------

// Asked only while rx_waits_for_timeout().
bool uart_port::timed_out(int64_t now) const { return now - rx_last_ >= 4 * char_ns(); }

bool uart_port::rx_waits_for_timeout() const { return fifo_on_ && !rx_.empty() && rx_.size() < trigger_; }

// Worked out afresh only after its sources changed, or while the FIFO's time-out could come
// by the clock alone: only then is the clock read.
uint8_t uart_port::pending_id() const {
    if ((ier_ & uart::ier_elsi) && lsr_errors_) return uart::iir_rls;
    if (ier_ & uart::ier_erbfi) {
        if (fifo_on_) {
            if (rx_.size() >= trigger_) return uart::iir_rda;
            if (rx_waits_for_timeout() && timed_out(clock())) return uart::iir_timeout;
        } else if (!rx_.empty()) {
            return uart::iir_rda;
        }
    }
    if ((ier_ & uart::ier_etbei) && thre_pending_) return uart::iir_thre;
    if ((ier_ & uart::ier_edssi) && msr_delta_) return uart::iir_msr;
    return uart::iir_no_int;
}

void uart_port::work_out_irq() {
    id_ = pending_id();
    sources_changed_ = false;
    // Data below the trigger, no line error above it: the time-out is up to the clock now
    // (and to the speed its four characters are counted at, which the line may change).
    watch_timeout_ = (ier_ & uart::ier_erbfi) && rx_waits_for_timeout() && id_ != uart::iir_rls;
    // OUT2 gates the UART's interrupt output onto the bus, as the PC wires it.
    // Without a line, only bytes to drop or a time-out to come give delivery points work.
    delivery_work = line_ || !tx_.empty() || watch_timeout_;
    const bool level = (mcr_ & uart::mcr_out2) && id_ != uart::iir_no_int;
    if (level == irq_out_) return;
    irq_out_ = level;
    wiring.irq_changed(wiring.ctx, level);
}

// ---- Data path --------------------------------------------------------------------------

// `done` is when its stop bit ended on the line: the time-out counts from there, however
// late the machine looked.
void uart_port::receive_byte(uint8_t b, int64_t now, int64_t done) {
    sources_changed();
    if (rx_.size() >= capacity()) {
        lsr_errors_ |= uart::lsr_overrun;  // the new byte is lost, as on the chip
        return;
    }
    rx_.push(b);
    rx_last_ = done;
    if (rx_.size() == capacity()) rx_full_since_ = now;
    wiring.activity(wiring.ctx);
}

int64_t uart_port::next_due() const {
    // A byte starts when it reached us, or when the one before it finished, and takes a character.
    return std::max(rx_due_, line_->rx_front_time() + char_ns());
}

void uart_port::receive_paced(int64_t now) {
    if (!line_ || (mcr_ & uart::mcr_loop) || line_->rx_pending() == 0) return;
    const int64_t ct = char_ns();
    while (line_->rx_pending() > 0) {
        const int64_t due = next_due();
        if (now < due) break;
        if (rx_.size() < capacity()) {
            receive_byte(line_->rx_front(), now, due);
        } else if (now - rx_full_since_ >= ct) {
            lsr_errors_ |= uart::lsr_overrun;  // the door left RBR full for a whole character
            sources_changed();
        } else {
            break;  // full only since a late service: the door has had no chance to read
        }
        line_->rx_pop();
        rx_due_ = due + ct;
    }
}

// THR: into the FIFO. In loopback the byte comes straight back to the receiver; otherwise
// it leaves at the next transmit point, so that bytes written meanwhile go together, or at
// once when the FIFO is full.
void uart_port::put_thr(uint8_t b) {
    if (thre_pending_) {
        thre_pending_ = false;
        sources_changed();
    }
    if (mcr_ & uart::mcr_loop) {
        const int64_t now = clock();
        receive_byte(b, now, now);
        thre_pending_ = true;
        return;
    }
    if (tx_.size() >= capacity()) return;  // a full FIFO loses the byte
    tx_.push(b);
    delivery_work = true;  // to go, or with no line to be dropped, at the next transmit point
    // Full (a 16450's one holding register, always): waiting would gather nothing more.
    if (tx_.size() == capacity()) drain_transmitter();
    else wiring.transmit_wanted(wiring.ctx);
}

void uart_port::drain_transmitter() {
    if (tx_.empty()) return;
    const unsigned held = tx_.size();
    // In the FIFO's pieces, so the line encodes and copies runs instead of single bytes.
    while (!tx_.empty()) {
        unsigned run = 0;
        const uint8_t* bytes = tx_.front_run(run);
        // With no line behind the port the bytes go nowhere, as with nothing plugged in.
        const unsigned taken = line_ ? unsigned(line_->tx_put_span(bytes, run)) : run;
        tx_.pop(taken);
        if (taken < run) break;  // the host is full: THRE stays low until it moves
    }
    // Only bytes that moved: a stalled line must not keep a waiting program awake.
    if (tx_.size() != held) wiring.activity(wiring.ctx);
    if (tx_.empty()) {
        thre_pending_ = true;
        sources_changed();
    }
}

// ---- Registers --------------------------------------------------------------------------

uint8_t uart_port::in(uint16_t port) {
    if (port - base_ == uart::msr && opened_) {
        // A driver that has left the transmitter to its interrupt and watches the modem
        // lines while the host line holds it waits for device events alone; the machine may
        // let the caller's line set the pace here, before the read, so the program sees what
        // it brought. LSR is left out: a program polling THRE itself often bounds its wait
        // by a count. (Before the line opens nothing can hold the transmitter.)
        if ((ier_ & uart::ier_etbei) && transmitter_held()) wiring.transmit_wait(wiring.ctx);
        // A driver reads MSR around every byte: with no change to report and nothing else
        // to work out, that read is the lines as they stand.
        if (!msr_delta_ && !id_stale()) return msr_lines();
    }
    ensure_open();
    const bool dlab = lcr_ & uart::lcr_dlab;
    uint8_t v = 0xFF;
    switch (port - base_) {
    case uart::rbr:
        if (dlab) {
            v = dll_;
            break;
        }
        if (!rx_.empty()) {
            rbr_ = rx_.front();
            rx_.pop();
            wiring.activity(wiring.ctx);
            sources_changed();
        }
        // Restarts the time-out: it matters only while bytes wait, and a pop above said so.
        rx_last_ = clock();
        v = rbr_;
        break;
    case uart::ier:
        v = dlab ? dlm_ : ier_;
        break;
    case uart::iir: {
        const uint8_t id = current_id();
        if (id == uart::iir_thre) {
            thre_pending_ = false;  // reading it as the reason clears it
            sources_changed();
        }
        v = uint8_t(id | (fifo_on_ ? uart::iir_fifo_on : 0));
        break;
    }
    case uart::lcr:
        v = lcr_;
        break;
    case uart::mcr:
        v = mcr_;
        break;
    case uart::lsr:
        v = uint8_t((rx_.empty() ? 0 : uart::lsr_data_ready) | lsr_errors_ |
                    (tx_.empty() ? uart::lsr_thre | uart::lsr_temt : 0));
        if (lsr_errors_) {
            lsr_errors_ = 0;
            sources_changed();
        }
        break;
    case uart::msr:
        // The lines as the last service or MCR change found them: the host is not asked
        // at each read (a driver reads MSR around every byte).
        v = uint8_t(msr_delta_ | msr_lines());
        if (msr_delta_) {
            msr_delta_ = 0;
            sources_changed();
        }
        break;
    case uart::scr:
        v = scr_;
        break;
    }
    update_irq();
    return v;
}

void uart_port::out(uint16_t port, uint8_t value) {
    // ... and rewrites MCR before every byte, which changes nothing.
    if (port - base_ == uart::mcr && opened_ && (value & uart::mcr_bits) == mcr_) return;
    ensure_open();
    const bool dlab = lcr_ & uart::lcr_dlab;
    switch (port - base_) {
    case uart::thr:
        if (dlab) {
            dll_ = value;  // kept, never used: the line runs at its own speed
            break;
        }
        put_thr(value);
        break;
    case uart::ier: {
        if (dlab) {
            dlm_ = value;
            break;
        }
        const uint8_t was = ier_;
        ier_ = value & uart::ier_bits;
        // Enabling the transmitter interrupt while empty raises it again: drivers rely on it.
        if ((ier_ & uart::ier_etbei) && tx_.empty() && !thre_pending_) {
            thre_pending_ = true;
            sources_changed();
        }
        if (ier_ != was) sources_changed();
        break;
    }
    case uart::fcr: {
        if (kind_ != uart_kind::ns16550a) break;  // a 16450 has no FCR there
        sources_changed();
        const bool enable = value & uart::fcr_enable;
        if (enable != fifo_on_) {
            rx_.clear();
            if (!tx_.empty()) thre_pending_ = true;
            tx_.clear();
            fifo_on_ = enable;
        }
        if (!enable) {
            trigger_ = 1;
            break;
        }
        if (value & uart::fcr_clear_rx) rx_.clear();
        if (value & uart::fcr_clear_tx) {
            if (!tx_.empty()) thre_pending_ = true;
            tx_.clear();
        }
        static constexpr uint8_t levels[4] = {1, 4, 8, 14};
        trigger_ = levels[value >> 6];
        break;
    }
    case uart::lcr:
        lcr_ = value;  // line format kept and ignored
        break;
    case uart::mcr: {
        const uint8_t v = value & uart::mcr_bits;
        if (v == mcr_) return;  // the driver rewrites it before every byte: nothing changes
        mcr_ = v;
        sources_changed();  // OUT2, and loopback's own modem lines
        const int64_t now = clock();
        if (line_) line_->set_mcr(v, now);
        refresh_modem(now);
        break;
    }
    case uart::scr:
        scr_ = value;
        break;
    default:
        break;  // LSR and MSR writes are factory tests
    }
    update_irq();
}

void uart_port::service(int64_t now) {
    if (!line_) return;
    line_->service(now);
    receive_paced(now);
    drain_transmitter();
    refresh_modem(now);
    update_irq();
}

void uart_port::transmit() {
    drain_transmitter();
    update_irq();
}

void uart_port::idle_wait(std::vector<pollfd>& fds, int64_t& wake) {
    if (!line_) return;
    line_->idle_wait(fds, wake);
    const int64_t ct = char_ns();
    auto by = [&](int64_t t) { wake = std::min(wake, t); };
    const int64_t timeout_at = rx_last_ + 4 * ct;
    const bool paced = line_->rx_pending() > 0 && !(mcr_ & uart::mcr_loop);
    if (paced) {
        const int64_t first = next_due();  // each byte after it at least a character later
        const int64_t held = int64_t(line_->rx_pending()), more = int64_t(trigger_) - int64_t(rx_.size());
        if (rx_.size() >= capacity()) {
            by(std::max(first, rx_full_since_ + ct));  // when the next byte would overrun
        } else if (fifo_on_ && (ier_ & uart::ier_erbfi) && (mcr_ & uart::mcr_out2) && more > 0) {
            // The program hears of received bytes by the interrupt: it needs the machine
            // awake when the FIFO reaches its trigger, or for the time-out after the last
            // byte the line holds (it counts from when that byte came), not for every byte.
            by(held >= more ? first + (more - 1) * ct : first + (held - 1 + 4) * ct);
        } else {
            by(first);
        }
    }
    // A time-out that IIR does not show yet, due or not (one already due fell due since the
    // last service: no sleep at all), unless a byte comes first and starts it over.
    if (watch_timeout_ && id_ != uart::iir_timeout && !(paced && next_due() <= timeout_at)) by(timeout_at);
}

tick_need uart_port::idle_ticks() const {
    if (!line_ || (mcr_ & uart::mcr_loop)) return tick_need::batched;
    if (!(msr_status_ & uart::msr_dcd)) return tick_need::each;
    return line_->status_polled() ? tick_need::soon : tick_need::batched;
}

// ---- COM1-COM4 --------------------------------------------------------------------------

namespace {

std::array<std::unique_ptr<uart_port>, 4> ports;
std::array<bool, 16> irq_levels{};
// Lines the program named for ports whose TOLMEC_COMn is unset (set_com_line).
std::array<std::optional<line_setting>, 4> named_lines;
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

// COM1/COM3 and COM2/COM4 share a line: the PIC sees the two outputs ORed.
void irq_changed(int irq) {
    bool level = false;
    for (const auto& p : ports)
        if (p && p->irq() == irq && p->irq_output()) level = true;
    if (level == irq_levels[irq]) return;
    irq_levels[irq] = level;
    set_irq_line(irq, level);
}

}  // namespace

uart_port* installed_uart(int com) {
    if (com < 1 || com > 4) return nullptr;
    return ports[com - 1].get();
}

line_opener host_line(int com, uart_kind& kind) {
    const line_setting env = parse_line_setting(com, std::getenv(com_variable(com).c_str()));
    kind = env.kind;
    // Which line is decided at the first register access: by then the program may have named one.
    return [env, com](std::string& error) -> std::shared_ptr<line_end> {
        line_setting s = named_lines[size_t(com - 1)] ? *named_lines[size_t(com - 1)] : env;
        if (!s.charset_given) s.charset = unnamed_charset;
        if (!s.size_given) s.size = unnamed_size_probe;
        if (!s.error.empty()) {
            error = s.label() + ": " + s.error;
            return nullptr;
        }
        // The sysop should see which line stands in for an unset TOLMEC_COMn: the PC's own
        // port, or the one the program named (a DOOR32.SYS handle), which is as it should be.
        const std::string com_is = "COM" + std::to_string(s.com) + " = " + s.value;
        if (named_lines[size_t(com - 1)])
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
    if (const auto& named = named_lines[size_t(com - 1)]) return named->value;
    return parse_line_setting(com, std::getenv(com_variable(com).c_str())).value;
}

void hand_over_lines() {
    for (const auto& p : ports)
        if (p) p->hand_over();
}

bool line_gone(uint16_t base) {
    deliver();
    for (const auto& p : ports)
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
    named_lines[size_t(com - 1)] = std::move(s);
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
        const auto& named = named_lines[size_t(com - 1)];
        // A PC's own port that nothing names or uses is nobody's line (a serial console).
        const uart_port* port = installed_uart(com);
        if (!named && !com_variable_set(com) && !(port && port->opened())) continue;
        if (line_stands_on(named ? *named : parse_line_setting(com, std::getenv(com_variable(com).c_str())), st))
            return true;
    }
    return false;
}

bool line_screen_size(uint16_t base, int& rows, int& cols) {
    for (const auto& p : ports)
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

void install_uarts(line_opener (*line)(int com, uart_kind& kind)) {
    remove_uarts();
    for (int n = 1; n <= 4; ++n) {
        const com::port& cp = com::of(n);
        uart_kind kind = uart_kind::ns16550a;
        line_opener open = line(n, kind);
        auto p = std::make_unique<uart_port>(cp.base, cp.irq, kind, std::move(open));
        p->wiring.ctx = p.get();
        p->wiring.irq_changed = [](void* port, bool) { irq_changed(static_cast<uart_port*>(port)->irq()); };
        ports[n - 1] = std::move(p);
        attach(ports[n - 1].get());
    }
}

void remove_uarts() {
    for (auto& p : ports) {
        if (!p) continue;
        detach(p.get());
        p->close();
        p.reset();
    }
    for (int irq = 0; irq < 16; ++irq) {
        if (irq_levels[irq]) set_irq_line(irq, false);
        irq_levels[irq] = false;
    }
    for (auto& n : named_lines) n.reset();
}

}  // namespace pc
