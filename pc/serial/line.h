// What stands behind a UART: the far end of its serial line. The UART model paces the
// receiver and moves bytes; a line only buffers them and talks to the host.
#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "pc/serial/charset.h"

namespace pc {

struct modem_lines {
    bool dcd = false, cts = false, dsr = false, ri = false;
};

// One character on the line (a start bit, eight data bits, a stop bit) at `bps`, in ns.
inline int64_t char_time_ns(uint32_t bps) { return std::max<int64_t>(10'000'000'000LL / std::max<uint32_t>(bps, 1), 1); }

// All a host line holds for the peer: the door's data and the line's own answers to the
// peer's telnet negotiation. A peer that sends and never reads meets this and is no longer
// read, as a real line's flow control would stop it.
constexpr size_t peer_hold_limit = 16 * 1024;

// Received bytes with the machine time they reached our side, so the UART can put each
// on the line's schedule from when it really arrived.
class timed_bytes {
public:
    void append(std::string_view s, int64_t at) {
        if (s.empty()) return;
        size_ += s.size();
        // Behind that many chunks a byte's own arrival time can no longer hold it back: the
        // bytes before it set its time. So a peer sending a byte at a time costs no more.
        if (!chunks_.empty() && (chunks_.back().first == at || chunks_.size() >= max_chunks)) {
            chunks_.back().second += s;
            return;
        }
        chunks_.emplace_back(at, std::string(s));
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t front() const { return uint8_t(chunks_.front().second[offset_]); }
    int64_t front_time() const { return chunks_.front().first; }
    void pop() {
        --size_;
        if (++offset_ == chunks_.front().second.size()) {
            chunks_.pop_front();
            offset_ = 0;
        }
    }

private:
    static constexpr size_t max_chunks = 1024;
    std::deque<std::pair<int64_t, std::string>> chunks_;
    size_t offset_ = 0, size_ = 0;
};

class line_end {
public:
    virtual ~line_end() = default;

    // Caller to door: bytes received and not yet handed to the UART, the oldest first,
    // with the machine time it came in.
    virtual size_t rx_pending() const = 0;
    virtual uint8_t rx_front() const = 0;
    virtual int64_t rx_front_time() const = 0;
    virtual void rx_pop() = 0;

    // Door to caller: whether one more byte can go now (false = backpressure).
    virtual bool tx_ready() const = 0;
    virtual void tx_put(uint8_t byte) = 0;
    // The same for a run of bytes: as many from the front as tx_ready lets through, one
    // at a time, would take. Returns how many were taken.
    virtual size_t tx_put_span(const uint8_t* bytes, size_t n) {
        size_t taken = 0;
        for (; taken < n && tx_ready(); ++taken) tx_put(bytes[taken]);
        return taken;
    }
    // Bytes taken for the caller and not yet handed to the host, the line's own answers
    // included; a host line keeps this within peer_hold_limit.
    virtual size_t held_for_peer() const { return 0; }

    virtual modem_lines status(int64_t now) = 0;
    // The host has said the caller is gone for good, and everything they sent was taken
    // (a hang-up signal, end of file or a reset, a pty hung up): not a modem's DCD, which
    // may come back.
    virtual bool caller_gone() const { return false; }
    // The status changes without a descriptor waking the machine (a modem's lines): it is
    // looked at only at device services, so a waiting machine keeps its ticks short.
    virtual bool status_polled() const { return false; }
    virtual void set_mcr(uint8_t mcr, int64_t now) = 0;  // called on every change
    virtual uint32_t bps() const = 0;
    // The character set the caller is sent, for the call log ("cp437", "utf8").
    virtual const char* charset() const { return "cp437"; }
    // The caller's screen in rows and columns, as far as the line can tell (a pty's window,
    // a telnet client's word); false when it cannot.
    virtual bool screen_size(int& rows, int& cols) const {
        (void)rows;
        (void)cols;
        return false;
    }

    // Exchange bytes with the host.
    virtual void service(int64_t now) { (void)now; }
    // What is held for the peer goes to the host now, as far as it takes it without waiting.
    virtual void hand_over() {}
    // Add descriptors to sleep on, and bring `wake` (machine time) forward to when the line
    // has something to do of its own.
    virtual void idle_wait(std::vector<pollfd>& fds, int64_t& wake) {
        (void)fds;
        (void)wake;
    }
    // Power off: last bytes out (briefly), host state restored.
    virtual void close() {}
};

// Whether the line asks the caller's terminal the size of its screen at connect (,size=):
// `line` never, the screen is what the line tells (a pty's window, a telnet client's
// NAWS); `unknown` when the line tells nothing; `ask` always, and the answer stands over
// the line's own word (a BBS's pty that is 80x25 whatever the caller's window).
enum class size_probe { line, unknown, ask };

// One TOLMEC_COMn setting taken apart: the backend and its options.
struct line_setting {
    int com = 1;
    std::string value;       // as set, or the default path when unset
    bool defaulted = false;  // TOLMEC_COMn was unset or empty
    std::string target;      // the value without its options
    bool telnet = false;
    bool telnet_negotiated = false;  // the BBS negotiated before the handover: we say nothing
    line_charset charset = line_charset::cp437;
    bool charset_given = false;  // by a ,charset= of its own, which wins over TOLMEC_CHARSET
    size_probe size = size_probe::line;
    bool size_given = false;  // by a ,size= of its own, which wins over the program's default
    uint32_t bps = 115200;
    pc::uart_kind kind = pc::uart_kind::ns16550a;
    pc::line_kind want = pc::line_kind::any;  // what a descriptor must be (fd:N)
    std::string error;  // a malformed option: the line cannot open
    std::string named_by;  // what named the line when its TOLMEC_COMn did not ("DOOR32.SYS")
    // How a report names it: "TOLMEC_COM1=tcp:127.0.0.1:9".
    std::string label() const;
};

line_setting parse_line_setting(int com, const char* value);  // value may be null

// A character set as settings name it, in any case; nothing for another name.
std::optional<line_charset> charset_named(std::string_view name);
constexpr std::string_view charset_names = "cp437, utf8 or auto";
// The caller's character set on a line whose setting names none (TOLMEC_CHARSET).
void set_unnamed_charset(line_charset c);
// Whether a line whose setting has no ,size= asks the terminal (the program's choice).
void set_unnamed_size_probe(size_probe p);

// Opens the host backend. `report` gets the line for the sysop's screen: why it could not
// open (and null comes back), or what it found at open (the caller's character set).
std::unique_ptr<line_end> open_host_line(const line_setting& s, std::string& report);
// What can be told of a setting before it opens: false, with `why`, for a malformed
// option, a descriptor that is not open (or was not passed to us) or not of a kind a line
// can be, or a path that is no terminal. Other backends show only when they open.
bool line_can_open(const line_setting& s, std::string& why);
// The same, leaving out malformed options (they are the line's own failure, shown when it
// opens): what must hold before the program opens anything of its own.
bool line_target_fits(const line_setting& s, std::string& why);

// Whether the line stands on the file `st` describes (a descriptor's fstat): standard
// input and output for `stdio`, the descriptor of `fd:N`, a tty's device.
bool line_stands_on(const line_setting& s, const struct stat& st);

}  // namespace pc
