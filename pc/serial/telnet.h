// The telnet protocol on a serial line: a pure filter, bytes in and bytes out.
// Input loses its commands and negotiation (answered through `reply`), CR LF reads as CR
// (the NUL of CR NUL the line drops, telnet or not); output has IAC doubled. No
// descriptors here, so it is tested by tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pc {

namespace telnet {
constexpr uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
constexpr uint8_t opt_binary = 0, opt_echo = 1, opt_sga = 3, opt_naws = 31;
}  // namespace telnet

class telnet_filter {
public:
    // Who negotiates. `bbs`: the BBS did before it handed the line over, and it may still
    // stand between us and the caller, decoding the caller's telnet and escaping ours
    // (Synchronet's loopback link) or not (a raw socket). So we offer and answer nothing
    // and never send an IAC: a 255 of ours goes as a blank, which is what CP437's 255 shows,
    // and is one character either way. The caller's commands still come out of the input;
    // an IAC followed by no command is a caller's own 255 that the BBS decoded already.
    enum class negotiator { us, bbs };
    explicit telnet_filter(negotiator n = negotiator::us) : negotiator_(n) {}

    // What we say at open: we echo and suppress go-ahead, both sides go binary, and the
    // caller's client is asked to tell its window size.
    std::string greeting();
    // Caller's bytes in; the data the UART should see appended to `data`, our answers
    // to the caller's negotiation appended to `reply`. Any split across calls is fine.
    void receive(std::span<const uint8_t> in, std::string& data, std::string& reply);
    // The most `reply` grows by for each byte in: a byte ends at most one command, and
    // an answer is one command.
    static constexpr size_t reply_per_byte = 3;
    // One byte of the door's output, as it goes on the wire.
    void encode(uint8_t byte, std::string& out) const;
    // How many bytes from the front `encode` leaves as they are: those before the first IAC.
    static size_t plain_prefix(const uint8_t* bytes, size_t n);
    // The caller's window as its client last told it (rows and columns both known).
    bool window_size(int& rows, int& cols) const;
    // Our request for the window size is out and the client has neither told it nor refused.
    bool window_size_awaited() const;

private:
    enum class state { data, cr, iac, option, sub, sub_iac };
    // Per option, per side: off, asked (our request is out), on. Answers to our own
    // requests are never answered again, which is what keeps negotiation from looping.
    enum class opt { off, asked, on };

    void command(uint8_t b);
    void negotiate(uint8_t verb, uint8_t option, std::string& reply);
    static bool we_do(uint8_t option);    // options we perform ourselves (WILL)
    static bool we_want(uint8_t option);  // options we accept from the caller (DO)

    void sub_byte(uint8_t b);
    void sub_end();

    negotiator negotiator_;
    state state_ = state::data;
    uint8_t verb_ = 0;
    // The subnegotiation being read: its option, and the first bytes of it, which is all a
    // window size needs; a longer one is no window size.
    int sub_option_ = -1;
    uint8_t sub_[4] = {};
    size_t sub_len_ = 0;
    bool size_told_ = false;
    uint16_t rows_ = 0, cols_ = 0;
    opt us_[256] = {};
    opt him_[256] = {};
};

}  // namespace pc
