// The host backends behind COM1-COM4: tty devices, descriptors handed over by the BBS,
// standard input and output, TCP and Unix sockets. All run non-blocking; the UART
// model decides when bytes move.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "pc/serial/line.h"
#include "pc/machine.h"
#include "pc/serial/telnet.h"
#include "pc/uart_regs.h"

namespace pc {

namespace {

constexpr size_t rx_limit = 64 * 1024;  // then we stop reading and the host holds the rest
constexpr size_t tx_limit = 1024;       // beyond this the UART waits: backpressure reaches THRE
constexpr size_t flush_at = tx_limit / 2;  // the door's bytes go to the host once this many wait
// The door's own output, stuck at its limit (and one IAC doubled), still leaves room to
// read: a caller's Ctrl-Q gets through while its screen is held. One door byte becomes at
// most that many on the wire, each of them doubled by telnet at worst.
static_assert(peer_hold_limit >= tx_limit + 2 * line_encoder::most_per_byte + telnet_filter::reply_per_byte);
// How long the caller's terminal has to answer the question of its character set.
constexpr auto charset_answer_wait = std::chrono::milliseconds(500);
// A report begun as the wait ends gets this long for the rest: its bytes come together.
constexpr auto charset_answer_grace = std::chrono::milliseconds(200);
// After the wait, the start of a report waits no longer than this (machine time, ns) for
// the rest before it goes on as the caller's keys: a lone ESC is a key too.
constexpr int64_t late_report_hold_ns = 100'000'000;
// How long a telnet client has to tell its window size: it answers the greeting at once,
// so only one that ignores the request costs this.
constexpr auto size_answer_wait = std::chrono::milliseconds(500);

// The host's error as a report shows it: "connection refused".
std::string error_text(int err) {
    std::string s = std::strerror(err);
    if (s.size() > 1 && std::isupper(uint8_t(s[0])) && std::islower(uint8_t(s[1]))) s[0] = char(std::tolower(uint8_t(s[0])));
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

std::optional<uint32_t> parse_number(std::string_view s, uint32_t max) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return std::nullopt;
    return uint32_t(v);
}

uint32_t termios_bps(speed_t s) {
    static const struct { speed_t code; uint32_t bps; } table[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& e : table)
        if (e.code == s) return e.bps;
    return 0;
}

// ---- One open line on host descriptors ----------------------------------------------------

class host_line final : public line_end {
public:
    enum class dtr_mode { modem, hang_up };  // a tty's DTR pin, or close the connection

    host_line(int in_fd, int out_fd, bool own, const line_setting& s, uint32_t bps, dtr_mode dtr)
        : in_(in_fd), out_(out_fd), own_(own), bps_(bps), dtr_(dtr) {
        encoder_.utf8 = s.charset == line_charset::utf8;
        set_nonblocking(in_, saved_in_flags_);
        if (out_ != in_) set_nonblocking(out_, saved_out_flags_);
        if (s.telnet) {
            telnet_.emplace(s.telnet_negotiated ? telnet_filter::negotiator::bbs : telnet_filter::negotiator::us);
            tx_ += telnet_->greeting();
            flush();
        }
    }
    ~host_line() override { close(); }

    // A tty set raw: its settings come back at close.
    void keep_termios(int fd, const termios& t) {
        termios_fd_ = fd;
        saved_termios_ = t;
    }
    void stdio_fds() { stdio_ = true; }
    void distrust_window() { distrust_window_ = true; }

    size_t rx_pending() const override { return rx_.size(); }
    uint8_t rx_front() const override { return rx_.front(); }
    int64_t rx_front_time() const override { return rx_.front_time(); }
    void rx_pop() override { rx_.pop(); }

    bool tx_ready() const override { return tx_.size() < tx_limit; }
    size_t held_for_peer() const override { return tx_.size(); }
    void tx_put(uint8_t byte) override {
        after_cr_ = false;
        if (gone_) return;  // nobody there: the bytes fall off the end of the line
        put_encoded(byte);
    }
    // Runs that go on the wire as they are are copied whole; the rest go a byte at a time.
    // Either way the hold is flushed after the same byte, so the peer gets each byte when
    // it would have, and backpressure stops the same byte.
    size_t tx_put_span(const uint8_t* bytes, size_t n) override {
        after_cr_ = false;
        if (gone_) return tx_ready() ? n : 0;
        size_t taken = 0;
        while (taken < n && tx_ready()) {
            size_t run = encoder_.plain_prefix(bytes + taken, n - taken);
            if (telnet_) run = telnet_filter::plain_prefix(bytes + taken, run);
            if (run == 0) {
                put_encoded(bytes[taken++]);
                continue;
            }
            // One byte on the wire for each: the flush comes after the one that fills half.
            const size_t held = tx_.size();
            run = std::min(run, held < flush_at ? flush_at - held : 1);
            tx_.append(reinterpret_cast<const char*>(bytes + taken), run);
            taken += run;
            if (tx_.size() >= flush_at) flush();
        }
        return taken;
    }

    // Blocks at open for a moment: the caller's terminal is asked whether it reads UTF-8,
    // or the size of its screen, or both in one wait, before the door's first byte. What
    // else the caller sends meanwhile is kept for the door. Returns the line for the
    // sysop's screen.
    std::string ask_terminal(int com, bool charset, bool size) {
        answer_ = cursor_report(int(charset) + int(size));
        if (charset) to_peer(charset_question);
        if (size) to_peer(size_question);
        asking_ = true;
        const auto asked_at = std::chrono::steady_clock::now();
        while (!answer_.answered() && !ended_ && read_room() > 0) {
            flush();
            auto until = asked_at + charset_answer_wait;
            if (answer_.holding()) until += charset_answer_grace;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p[2] = {{in_, POLLIN, 0}, {out_, POLLOUT, 0}};
            const short out_wait = tx_.empty() ? 0 : POLLOUT;
            nfds_t n = 1;
            if (out_ == in_) p[0].events |= out_wait;
            else if (out_wait) n = 2;
            if (::poll(p, n, int(left.count())) < 0 && errno != EINTR) break;
            read_some(0);
        }
        asking_ = false;
        answer_.give_up(early_);
        late_answer_ = !answer_.answered();  // a caller far away: still not the door's keys
        const size_t shown = (charset ? charset_question_width : 0) + (size ? size_question_width : 0);
        to_peer("\r" + std::string(shown, ' ') + "\r");
        flush();
        std::string said = "COM" + std::to_string(com) + ": ";
        if (charset) {
            const bool told = answer_.answers() > 0;
            encoder_.utf8 = told && answer_.column(0) == utf8_answer_column;
            if (!told) said += "caller's terminal did not say how it counts columns; sending CP437";
            else if (encoder_.utf8) said += "caller's terminal answers as UTF-8; sending UTF-8";
            else said += "caller's terminal answers as 8-bit (column " + std::to_string(answer_.column(0)) + "); sending CP437";
        }
        if (size) {
            const int at = charset ? 1 : 0;
            if (charset) said += "; ";
            size_asked_ = true;
            if (answer_.answers() > at) {
                asked_rows_ = int(answer_.row(at));
                asked_cols_ = int(answer_.column(at));
                said += "caller's terminal says its screen is " + std::to_string(asked_rows_) + " rows by " +
                        std::to_string(asked_cols_) + " columns";
            } else {
                said += "caller's terminal did not say its screen size";
            }
        }
        return said;
    }

    modem_lines status(int64_t now) override {
        modem_lines m;
        if (dtr_ == dtr_mode::modem && !gone_) {
            if (now - status_at_ >= 1'000'000 || !status_valid_) {
                int bits = 0;
                if (::ioctl(in_, TIOCMGET, &bits) == 0) tiocm_ = bits;
                status_at_ = now;
                status_valid_ = true;
            }
            m.dcd = tiocm_ & TIOCM_CAR;
            m.cts = tiocm_ & TIOCM_CTS;
            m.dsr = tiocm_ & TIOCM_DSR;
            m.ri = tiocm_ & TIOCM_RNG;
        } else {
            // A connection: carrier until the caller is gone and everything they sent was taken.
            m.cts = true;
            m.dsr = !gone_;
            m.dcd = !gone_ && !caller_gone();
        }
        if (host_hangup()) m.dcd = false;
        return m;
    }

    // A tty with modem lines hangs up by its DCD alone; the BBS's signal holds for every line.
    bool caller_gone() const override {
        return host_hangup() || (dtr_ == dtr_mode::hang_up && ended_ && rx_.empty());
    }

    bool status_polled() const override { return dtr_ == dtr_mode::modem && !gone_; }

    void set_mcr(uint8_t mcr, int64_t) override {
        const bool dtr = mcr & uart::mcr_dtr;
        if (dtr == dtr_up_) return;
        const bool falling = dtr_up_ && !dtr;
        dtr_up_ = dtr;
        if (gone_) return;
        if (dtr_ == dtr_mode::modem) {
            int bit = TIOCM_DTR;
            ::ioctl(in_, dtr ? TIOCMBIS : TIOCMBIC, &bit);  // the modem hangs up on its own
            status_valid_ = false;
        } else if (falling) {
            hang_up();
        }
    }

    uint32_t bps() const override { return bps_; }
    const char* charset() const override { return encoder_.utf8 ? "utf8" : "cp437"; }

    // Asked afresh each time, so a window the caller resized is seen as it is now. A
    // client's NAWS tells each resize; the terminal's answer to our question was asked
    // once, and stands over a pty's window, which the sysop said lies.
    bool screen_size(int& rows, int& cols) const override {
        if (gone_) return false;
        if (telnet_ && telnet_->window_size(rows, cols)) return true;
        if (asked_rows_ > 0 && asked_cols_ > 0) {
            rows = asked_rows_;
            cols = asked_cols_;
            return true;
        }
        if (size_asked_ && distrust_window_) return false;
        winsize w{};
        if (termios_fd_ < 0 || ::ioctl(termios_fd_, TIOCGWINSZ, &w) != 0 || w.ws_row == 0 || w.ws_col == 0) return false;
        rows = w.ws_row;
        cols = w.ws_col;
        return true;
    }

    // Blocks at open for a moment, as the charset question does: the caller's client tells
    // its window size in answer to the greeting, and the door decides its page by it. The
    // caller's other bytes meanwhile are kept for the door.
    void await_screen_size() {
        const auto until = std::chrono::steady_clock::now() + size_answer_wait;
        while (telnet_ && telnet_->window_size_awaited() && !ended_ && read_room() > 0) {
            flush();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{in_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR) break;
            read_some(0);
        }
    }

    void service(int64_t now) override {
        if (gone_) return;
        if (now - serviced_at_ < 100'000 && now >= serviced_at_) return;  // 0.1 ms: enough for 115200
        // What this look finds came in since the last one: it is dated halfway between,
        // though no earlier than a character ago, so that a byte found on waking from a
        // sleep is not held a character longer than one found while the door polled.
        const int64_t came = std::max(now - (now - serviced_at_) / 2, now - char_time_ns(bps_));
        serviced_at_ = now;
        if (!early_.empty()) {
            take_data(early_, now);  // what the caller sent while its terminal was asked
            early_.clear();
        }
        flush();  // first, so what the peer took makes room for what it sends
        read_some(came);
        flush();
        if (late_answer_ && answer_.holding() && now - held_since_ >= late_report_hold_ns) {
            read_keys_.clear();
            answer_.release(read_keys_);  // no report after all
            take_data(read_keys_, now);
        }
    }

    void hand_over() override { flush(); }

    void idle_wait(std::vector<pollfd>& fds, int64_t& wake) override {
        if (gone_) return;
        flush();  // whatever the door wrote goes out before we sleep
        // Holding half its limit or more, the line needs no wake for more input: what comes
        // is that far behind, and every wake's service reads on. A hang-up still wakes.
        if (!ended_ && read_room() > 0) fds.push_back({in_, short(rx_.size() < rx_limit / 2 ? POLLIN : 0), 0});
        if (!tx_.empty()) fds.push_back({out_, POLLOUT, 0});
        if (late_answer_ && answer_.holding()) wake = std::min(wake, held_since_ + late_report_hold_ns);
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        if (!gone_) drain(std::chrono::milliseconds(2000));
        restore();
        if (own_ && !gone_) {
            ::close(in_);
            if (out_ != in_) ::close(out_);
        }
        gone_ = true;
    }

private:
    static void set_nonblocking(int fd, int& saved) {
        saved = ::fcntl(fd, F_GETFL);
        if (saved >= 0) ::fcntl(fd, F_SETFL, saved | O_NONBLOCK);
    }

    void restore() {
        if (termios_fd_ >= 0) {
            ::tcsetattr(termios_fd_, TCSADRAIN, &saved_termios_);
            termios_fd_ = -1;
        }
        // The descriptor may be shared with the BBS: give it back as it came.
        if (saved_in_flags_ >= 0) ::fcntl(in_, F_SETFL, saved_in_flags_);
        if (out_ != in_ && saved_out_flags_ >= 0) ::fcntl(out_, F_SETFL, saved_out_flags_);
        saved_in_flags_ = saved_out_flags_ = -1;
    }

    // How much one read may take: room for the data, and with telnet room for the answers
    // too. A peer that sends and does not read is not read either: its bytes wait in the
    // host, and it blocks.
    size_t read_room() const {
        size_t room = rx_limit - std::min(rx_.size() + early_.size(), rx_limit);
        if (telnet_)
            room = std::min(room, (peer_hold_limit - std::min(tx_.size(), peer_hold_limit)) / telnet_filter::reply_per_byte);
        return room;
    }

    void read_some(int64_t now) {
        if (ended_) return;
        uint8_t buf[4096];
        while (read_room() > 0) {
            const size_t want = std::min(sizeof buf, read_room());
            const ssize_t n = ::read(in_, buf, want);
            if (n > 0) {
                take_in(std::span<const uint8_t>(buf, size_t(n)), now);
                if (size_t(n) < want) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ended_ = true;  // end of file, a hung-up tty (EIO), a reset connection
            break;
        }
        if (read_room() == 0 && !ended_) {
            // Not reading: still notice a caller who hung up.
            pollfd p{in_, 0, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) ended_ = true;
        }
    }

    // Telnet first, then the character set: the caller's data is what telnet leaves.
    void take_in(std::span<const uint8_t> bytes, int64_t now) {
        std::string& data = read_data_;
        data.clear();
        if (telnet_) {
            std::string reply;
            telnet_->receive(bytes, data, reply);
            tx_ += reply;
        } else {
            data.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        drop_nul_after_cr(data);
        if (asking_) {
            answer_.take(data, early_);  // its character set decides how to read it
        } else if (late_answer_ && !answer_.taken()) {
            const bool was_holding = answer_.holding();
            read_keys_.clear();
            answer_.take(data, read_keys_);
            if (answer_.holding() && !was_holding) held_since_ = now;
            take_data(read_keys_, now);
        } else {
            take_data(data, now);
        }
    }

    // A telnet client ends a line with CR NUL, and a BBS that pumps its caller into a pty or
    // a socket of its own passes the NUL on. It is never a key: taken for the start of an
    // extended key, it would swallow the key after it. So on every line, telnet or not. A
    // NUL after the door has answered the CR is a key typed since (NUL and a scan code).
    void drop_nul_after_cr(std::string& data) {
        size_t kept = 0;
        for (const char c : data) {
            if (c == '\0' && after_cr_) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = c == '\r';
            data[kept++] = c;
        }
        data.resize(kept);
    }

    void take_data(std::string_view data, int64_t now) {
        if (!encoder_.utf8) return rx_.append(data, now);
        std::string cp437;
        decoder_.decode(data, cp437);
        rx_.append(cp437, now);
    }

    void put_encoded(uint8_t byte) {
        wire_.clear();  // kept between bytes: this runs for many bytes the caller gets
        encoder_.put(byte, wire_);
        to_peer(wire_);
        if (tx_.size() >= flush_at) flush();
    }

    // Bytes for the caller's terminal as they go on the wire: telnet comes last.
    void to_peer(std::string_view bytes) {
        if (!telnet_) {
            tx_ += bytes;
            return;
        }
        for (const char c : bytes) telnet_->encode(uint8_t(c), tx_);
    }

    void flush() {
        while (!tx_.empty() && !gone_) {
            const ssize_t n = ::write(out_, tx_.data(), tx_.size());
            if (n > 0) {
                tx_.erase(0, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            ended_ = true;  // EPIPE and friends: the caller is gone
            tx_.clear();
        }
    }

    // Blocks for the last bytes while the peer takes them, at most `limit` without progress:
    // at hang-up or power off, nothing waits after us. Nor for a caller the host says is
    // gone, or once the host has waited long enough for our end.
    void drain(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        flush();
        while (!tx_.empty() && !ended_ && !host_hangup() && !host_end_overdue()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{out_, POLLOUT, 0};
            if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR) break;
            const size_t before = tx_.size();
            flush();
            // A caller who reads slowly still reads: the limit is for one who has stopped.
            if (tx_.size() < before) until = std::chrono::steady_clock::now() + limit;
        }
    }

    // The door dropped DTR: the connection ends, as a modem hangs up.
    void hang_up() {
        drain(std::chrono::milliseconds(2000));
        restore();
        ::shutdown(in_, SHUT_RDWR);
        if (out_ != in_) ::shutdown(out_, SHUT_RDWR);
        if (stdio_) {
            // Keep 0 and 1 taken, so nothing else opens onto them later.
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0) {
                ::dup2(null, in_);
                ::dup2(null, out_);
                ::close(null);
            }
        } else if (own_) {
            ::close(in_);
            if (out_ != in_) ::close(out_);
        }
        gone_ = true;
        tx_.clear();
    }

    int in_, out_;
    bool own_;
    uint32_t bps_;
    dtr_mode dtr_;
    bool stdio_ = false;
    std::optional<telnet_filter> telnet_;
    line_encoder encoder_;
    std::string wire_;  // one door byte as it goes on the wire
    std::string read_data_, read_keys_;  // one read's data and keys, kept: a flood reads often
    utf8_decoder decoder_;
    bool after_cr_ = false;  // the caller's last byte was a CR, and the door has sent nothing since
    bool asking_ = false;  // the terminal's answers to our questions are awaited
    cursor_report answer_;
    bool size_asked_ = false;       // the terminal was asked its screen size
    bool distrust_window_ = false;  // ,size=ask: the pty's window is not the caller's
    int asked_rows_ = 0, asked_cols_ = 0;  // what it answered within the wait
    bool late_answer_ = false;  // the wait ended without the report: it is taken out when it comes
    int64_t held_since_ = 0;    // when the start of a late one came
    std::string early_;  // the caller's other bytes while it was asked, not yet decoded
    timed_bytes rx_;
    std::string tx_;
    bool ended_ = false;   // the caller's side has ended (EOF, hang-up, error)
    bool gone_ = false;    // we closed it: after DTR low or power off
    bool closed_ = false;
    bool dtr_up_ = false;
    int tiocm_ = 0;
    bool status_valid_ = false;
    int64_t status_at_ = 0;
    int64_t serviced_at_ = INT64_MIN / 2;
    int termios_fd_ = -1;
    termios saved_termios_{};
    int saved_in_flags_ = -1, saved_out_flags_ = -1;
};

// Out here the name host_line is also pc::host_line(), the programs' opener.
using open_line = std::unique_ptr<host_line>;

// Raw input and output, nothing else: speed, size, parity and CLOCAL stay as the BBS set them.
termios raw_of(termios t) {
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// ---- Opening each kind ----------------------------------------------------------------------

// The line on a descriptor of ours. A tty is set raw, its speed is the line's, and one with
// modem lines hangs up by DTR; all of it is given back at the end. Anything else (a socket)
// is taken as it is. A descriptor that is standard input or output stays the program's:
// the line is then its standard I/O, as `stdio` is.
open_line line_on(int fd, const line_setting& s) {
    termios saved{};
    const bool is_tty = ::tcgetattr(fd, &saved) == 0;
    int bits = 0;
    const bool modem = is_tty && ::ioctl(fd, TIOCMGET, &bits) == 0;
    uint32_t bps = s.bps;
    if (is_tty) {
        if (const uint32_t own = termios_bps(::cfgetospeed(&saved))) bps = own;
        const termios raw = raw_of(saved);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    const bool standard = fd <= STDERR_FILENO;
    auto line = std::make_unique<host_line>(fd, fd, !standard, s, bps,
                                            modem ? host_line::dtr_mode::modem : host_line::dtr_mode::hang_up);
    if (standard) line->stdio_fds();
    if (is_tty) line->keep_termios(fd, saved);
    return line;
}

// Descriptors open at power-on, sorted; until it is taken, any open descriptor counts.
std::vector<int> passed_fds;
bool passed_known = false;

bool was_passed(int fd) { return !passed_known || std::binary_search(passed_fds.begin(), passed_fds.end(), fd); }

const char* wanted_text(line_kind want) {
    switch (want) {
        case line_kind::socket: return "a socket";
        case line_kind::tty: return "a terminal";
        default: return "a socket, a terminal, a pipe or a FIFO";
    }
}

// Whether an open descriptor can be a line of the kind asked for; else `why` says what it is.
bool descriptor_fits(int fd, line_kind want, std::string& why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = error_text(errno);
        return false;
    }
    const bool tty = ::isatty(fd) == 1;
    const bool fits = want == line_kind::socket ? S_ISSOCK(st.st_mode)
                      : want == line_kind::tty  ? tty
                                                : S_ISSOCK(st.st_mode) || tty || S_ISFIFO(st.st_mode);
    if (!fits) why = file_kind_text(st, tty) + ", not " + wanted_text(want);
    return fits;
}

// A path line names a tty device: anything else there (a file, a FIFO) is never opened.
bool path_fits(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISCHR(st.st_mode)) return true;  // opening says the rest
    why = file_kind_text(st, false) + ", not a terminal";
    return false;
}

open_line open_tty(const line_setting& s, std::string& why) {
    if (!path_fits(s.target, why)) return nullptr;
    const int fd = ::open(s.target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = error_text(errno);
        return nullptr;
    }
    if (!descriptor_fits(fd, line_kind::tty, why)) {
        ::close(fd);
        return nullptr;
    }
    return line_on(fd, s);
}

// The descriptor `num` names, or -1 with `why` when it is no number, not one the BBS
// passed and still open, or not of the kind the line needs.
int open_descriptor(std::string_view num, line_kind want, std::string& why) {
    const auto n = parse_number(num, 1u << 20);
    if (!n) {
        why = "not a descriptor number";
        return -1;
    }
    const int fd = int(*n);
    // One of our own (the drop file, a log) is not the caller's, whatever it holds.
    if (::fcntl(fd, F_GETFL) < 0 || !was_passed(fd)) {
        why = "not an open descriptor";
        return -1;
    }
    return descriptor_fits(fd, want, why) ? fd : -1;
}

open_line open_fd(const line_setting& s, std::string_view num, std::string& why) {
    const int fd = open_descriptor(num, s.want, why);
    if (fd < 0) return nullptr;
    if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // a DOS shell must not inherit the caller
    return line_on(fd, s);  // a serial line handed over is a tty line like any other
}

open_line open_stdio(const line_setting& s, std::string&) {
    termios saved{};
    const bool is_tty = ::tcgetattr(0, &saved) == 0;
    if (is_tty) {
        const termios raw = raw_of(saved);
        ::tcsetattr(0, TCSANOW, &raw);
    }
    auto line = std::make_unique<host_line>(0, 1, false, s, s.bps, host_line::dtr_mode::hang_up);
    line->stdio_fds();
    if (is_tty) line->keep_termios(0, saved);
    return line;
}

// "HOST:PORT", "[v6]:PORT"; with `host_optional`, also "PORT".
bool split_host_port(std::string_view text, bool host_optional, std::string& host, std::string& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        if (!host_optional) return false;
        host.clear();
        port = std::string(text);
    } else {
        host = std::string(text.substr(0, colon));
        port = std::string(text.substr(colon + 1));
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return !port.empty() && (host_optional || !host.empty());
}

void tune_socket(int fd, bool tcp) {
    if (tcp) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // keystrokes, not bulk
    }
}

// A connect that gives up after a while instead of hanging the door's start.
int connect_within(int fd, const sockaddr* addr, socklen_t len, int ms) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, addr, len);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int r;
        do r = ::poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        int err = 0;
        socklen_t el = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
        if (err) {
            errno = err;
            return -1;
        }
        rc = 0;
    }
    return rc;
}

// The first address of HOST:PORT on which a fresh stream socket takes `use` (connect, or
// bind and listen): its descriptor, or -1 with `why` set from the last failure.
template <class Use>
int first_socket(const char* host, const char* port, int flags, int err, std::string& why, Use use) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* res = nullptr;
    if (const int rc = ::getaddrinfo(host, port, &hints, &res); rc != 0) {
        why = rc == EAI_SYSTEM ? error_text(errno) : ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        if (use(fd, *a)) break;
        err = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(res);
    if (fd < 0) why = error_text(err);
    return fd;
}

open_line open_tcp(const line_setting& s, std::string_view where, std::string& why) {
    std::string host, port;
    if (!split_host_port(where, false, host, port)) {
        why = "expected tcp:HOST:PORT";
        return nullptr;
    }
    const int fd = first_socket(host.c_str(), port.c_str(), 0, ECONNREFUSED, why, [](int fd, const addrinfo& a) {
        return connect_within(fd, a.ai_addr, a.ai_addrlen, 10000) == 0;
    });
    if (fd < 0) return nullptr;
    tune_socket(fd, true);
    return line_on(fd, s);
}

// Where a listening socket really listens, as HOST:PORT ("[::1]:2323"), so a port the
// host picked, or the address a name stood for, is the one the sysop reads.
std::string bound_address(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        ::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV);
    return a.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

// The door's start stands here until someone calls. SIGHUP, SIGINT and SIGTERM end the
// wait too: they are held while their flags are read and let in only inside ppoll, so
// none can slip in between the look and the sleep. The door then goes on with no carrier.
int wait_for_caller(int lfd, std::string& why) {
    ::fcntl(lfd, F_SETFL, ::fcntl(lfd, F_GETFL) | O_NONBLOCK);  // a caller gone again before accept
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int sig : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ending, sig);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    int fd = -1;
    while (fd < 0) {
        if (host_hangup() || host_break_pending()) {
            why = "no caller came: a signal ended the wait";
            break;
        }
        pollfd p{lfd, POLLIN, 0};
        const int r = ::ppoll(&p, 1, nullptr, &before);
        if (r < 0 && errno != EINTR) {
            why = error_text(errno);
            break;
        }
        if (r <= 0) continue;
        fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
            why = error_text(errno);
            break;
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return fd;
}

open_line open_listen(const line_setting& s, std::string_view where, std::string& why) {
    std::string host, port;
    if (!split_host_port(where, true, host, port)) {
        why = "expected listen:[HOST:]PORT";
        return nullptr;
    }
    const int lfd = first_socket(host.empty() ? nullptr : host.c_str(), port.c_str(), AI_PASSIVE, EADDRNOTAVAIL, why,
                                 [](int fd, const addrinfo& a) {
                                     int one = 1;
                                     ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                                     return ::bind(fd, a.ai_addr, a.ai_addrlen) == 0 && ::listen(fd, 1) == 0;
                                 });
    if (lfd < 0) return nullptr;
    report("waiting for a caller on " + bound_address(lfd));
    const int fd = wait_for_caller(lfd, why);
    ::close(lfd);
    if (fd < 0) return nullptr;
    tune_socket(fd, true);
    return line_on(fd, s);
}

open_line open_unix(const line_setting& s, std::string_view path, std::string& why) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        why = path.empty() ? "expected unix:PATH" : error_text(ENAMETOOLONG);
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect_within(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, 10000) != 0) {
        why = error_text(errno);
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return line_on(fd, s);
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A tty's path and a Unix socket's may hold a comma; the other lines' names never do.
bool comma_may_be_named(std::string_view target) {
    return !(starts_with(target, "fd:") || starts_with(target, "stdio") || starts_with(target, "tcp:") ||
             starts_with(target, "listen:"));
}

constexpr std::string_view line_option_names = "line options: telnet, telnet=negotiated, bps=N, uart=, charset=, size=";

// A TCP port given as a number must be one: 1-65535, and for listen: also 0, which lets
// the host pick (the waiting line names the one it picked). A service's name is the host's.
std::string port_misfit(std::string_view target) {
    const bool listen = starts_with(target, "listen:");
    if (!listen && !starts_with(target, "tcp:")) return {};
    std::string host, port;
    if (!split_host_port(target.substr(listen ? 7 : 4), listen, host, port)) return {};  // opening says what is wrong
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
    const auto n = parse_number(port, 65535);
    if (n && (*n > 0 || listen)) return {};
    return "port " + port + " is outside 1-65535";
}

}  // namespace

// ---- Settings -------------------------------------------------------------------------------

std::string line_setting::label() const {
    const std::string name = "TOLMEC_COM" + std::to_string(com);
    if (defaulted) return "COM" + std::to_string(com) + " (" + name + " unset) " + value;
    return name + "=" + value;
}

line_setting parse_line_setting(int com, const char* value) {
    line_setting s;
    s.com = com;
    if (value == nullptr || *value == '\0') {
        s.defaulted = true;
        s.value = "/dev/ttyS" + std::to_string(com - 1);
    } else {
        s.value = value;
    }
    // Options come last, each after a comma; a comma that starts no option belongs to the path.
    // fd:N, stdio, tcp: and listen: hold no comma of their own: there a word that is no
    // option is a slip ("fd:3,telnt"), not part of the line's name.
    std::string_view rest = s.value;
    const bool named_without_comma = !comma_may_be_named(rest);
    while (true) {
        const size_t comma = rest.rfind(',');
        if (comma == std::string_view::npos) break;
        const std::string_view opt = rest.substr(comma + 1);
        if (iequals(opt, "telnet")) {
            s.telnet = true;
        } else if (iequals(opt, "telnet=negotiated")) {
            s.telnet = s.telnet_negotiated = true;
        } else if (opt.size() > 4 && iequals(opt.substr(0, 4), "bps=")) {
            const auto n = parse_number(opt.substr(4), 10'000'000);
            if (!n || *n < 50) {
                s.error = "bad line speed \"" + std::string(opt) + "\"";
            } else {
                s.bps = *n;
            }
        } else if (opt.size() > 8 && iequals(opt.substr(0, 8), "charset=")) {
            if (const auto c = charset_named(opt.substr(8))) {
                s.charset = *c;
                s.charset_given = true;
            } else {
                s.error = "unknown character set \"" + std::string(opt) + "\" (" + std::string(charset_names) + ")";
            }
        } else if (opt.size() > 5 && iequals(opt.substr(0, 5), "size=")) {
            const std::string_view k = opt.substr(5);
            s.size_given = true;
            if (iequals(k, "line")) s.size = size_probe::line;
            else if (iequals(k, "auto")) s.size = size_probe::unknown;
            else if (iequals(k, "ask")) s.size = size_probe::ask;
            else s.error = "unknown screen size word \"" + std::string(opt) + "\" (line, auto or ask)";
        } else if (opt.size() > 5 && iequals(opt.substr(0, 5), "uart=")) {
            const std::string_view k = opt.substr(5);
            if (iequals(k, "16450") || iequals(k, "8250")) {
                s.kind = pc::uart_kind::ns16450;
            } else if (iequals(k, "16550") || iequals(k, "16550a")) {
                s.kind = pc::uart_kind::ns16550a;
            } else {
                s.error = "unknown UART \"" + std::string(opt) + "\" (16550a, 16550, 16450 or 8250)";
            }
        } else if (named_without_comma) {
            s.error = "unknown word \"" + std::string(opt) + "\" (" + std::string(line_option_names) + ")";
        } else {
            break;
        }
        rest = rest.substr(0, comma);
    }
    s.target = std::string(rest);
    if (s.target.empty() && s.error.empty()) s.error = "no line named";
    if (s.error.empty()) s.error = port_misfit(s.target);
    return s;
}

std::optional<line_charset> charset_named(std::string_view name) {
    // The spellings a sysop types, as other programs name these sets.
    static constexpr struct {
        std::string_view name;
        line_charset charset;
    } names[] = {
        {"cp437", line_charset::cp437}, {"cp-437", line_charset::cp437}, {"ibm437", line_charset::cp437},
        {"ibm-437", line_charset::cp437}, {"437", line_charset::cp437}, {"utf8", line_charset::utf8},
        {"utf-8", line_charset::utf8},   {"utf_8", line_charset::utf8},   {"auto", line_charset::ask},
    };
    for (const auto& n : names)
        if (iequals(name, n.name)) return n.charset;
    return std::nullopt;
}

std::unique_ptr<line_end> open_host_line(const line_setting& s, std::string& report) {
    std::string why;
    open_line line;
    const std::string_view t = s.target;
    if (!s.error.empty()) why = s.error;
    else if (starts_with(t, "fd:")) line = open_fd(s, t.substr(3), why);
    else if (t == "stdio") line = open_stdio(s, why);
    else if (starts_with(t, "tcp:")) line = open_tcp(s, t.substr(4), why);
    else if (starts_with(t, "listen:")) line = open_listen(s, t.substr(7), why);
    else if (starts_with(t, "unix:")) line = open_unix(s, t.substr(5), why);
    else line = open_tty(s, why);
    if (!line) {
        report = s.label() + ": " + why;
        return line;
    }
    const bool charset = s.charset == line_charset::ask;
    bool size = s.size == size_probe::ask;
    if (s.size == size_probe::unknown) {
        line->await_screen_size();  // a telnet client's own word first
        int rows = 0, cols = 0;
        size = !line->screen_size(rows, cols);
    }
    if (s.size == size_probe::ask) line->distrust_window();
    if (charset || size) report = line->ask_terminal(s.com, charset, size);  // a NAWS comes in its wait too
    else line->await_screen_size();
    return line;
}

bool line_target_fits(const line_setting& s, std::string& why) {
    const std::string_view t = s.target;
    if (starts_with(t, "fd:")) return open_descriptor(t.substr(3), s.want, why) >= 0;
    if (t == "stdio" || starts_with(t, "tcp:") || starts_with(t, "listen:") || starts_with(t, "unix:")) return true;
    return path_fits(s.target, why);
}

bool line_can_open(const line_setting& s, std::string& why) {
    if (!s.error.empty()) {
        why = s.error;
        return false;
    }
    return line_target_fits(s, why);
}

void note_passed_descriptors() {
    passed_fds.clear();
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            if (const auto n = parse_number(e->d_name, 1u << 30); n && int(*n) != own) passed_fds.push_back(int(*n));
        }
        ::closedir(d);
    } else {
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) passed_fds.push_back(fd);
    }
    std::sort(passed_fds.begin(), passed_fds.end());
    passed_known = true;
}

bool line_stands_on(const line_setting& s, const struct stat& st) {
    const auto same = [&st](const struct stat& o) {
        if (S_ISCHR(st.st_mode) && S_ISCHR(o.st_mode)) return st.st_rdev == o.st_rdev;  // one device, any node
        return st.st_dev == o.st_dev && st.st_ino == o.st_ino;
    };
    const auto on_fd = [&same](int fd) {
        struct stat o {};
        return ::fstat(fd, &o) == 0 && same(o);
    };
    const std::string_view t = s.target;
    if (t == "stdio") return on_fd(STDIN_FILENO) || on_fd(STDOUT_FILENO);
    if (starts_with(t, "fd:")) {
        const auto n = parse_number(t.substr(3), 1u << 20);
        return n && on_fd(int(*n));
    }
    if (starts_with(t, "tcp:") || starts_with(t, "listen:") || starts_with(t, "unix:")) return false;
    struct stat o {};
    return ::stat(s.target.c_str(), &o) == 0 && same(o);
}

std::string file_kind_text(const struct stat& st, bool tty) {
    if (tty) return "a terminal";
    switch (st.st_mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFDIR: return "a directory";
        case S_IFSOCK: return "a socket";
        case S_IFIFO: return "a pipe or FIFO";
        case S_IFCHR: return "a character device";
        case S_IFBLK: return "a block device";
        default: return "a file of an unknown kind";
    }
}

}  // namespace pc
