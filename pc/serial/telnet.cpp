// The telnet filter: commands and negotiation out of the input, IAC doubled on output.
#include "pc/serial/telnet.h"

#include <cstring>

namespace pc {

using namespace telnet;

namespace {
void put3(std::string& out, uint8_t verb, uint8_t option) {
    out += char(iac);
    out += char(verb);
    out += char(option);
}
}  // namespace

bool telnet_filter::we_do(uint8_t option) {
    return option == opt_echo || option == opt_sga || option == opt_binary;
}

bool telnet_filter::we_want(uint8_t option) { return option == opt_sga || option == opt_binary || option == opt_naws; }

std::string telnet_filter::greeting() {
    std::string out;
    if (negotiator_ == negotiator::bbs) return out;
    for (uint8_t o : {opt_echo, opt_sga}) {
        us_[o] = opt::asked;
        put3(out, will, o);
    }
    him_[opt_sga] = opt::asked;
    put3(out, do_, opt_sga);
    us_[opt_binary] = opt::asked;
    put3(out, will, opt_binary);
    him_[opt_binary] = opt::asked;
    put3(out, do_, opt_binary);
    him_[opt_naws] = opt::asked;
    put3(out, do_, opt_naws);
    return out;
}

bool telnet_filter::window_size(int& rows, int& cols) const {
    if (!size_told_ || rows_ == 0 || cols_ == 0) return false;  // 0: the client does not know
    rows = rows_;
    cols = cols_;
    return true;
}

bool telnet_filter::window_size_awaited() const {
    return !size_told_ && (him_[opt_naws] == opt::asked || him_[opt_naws] == opt::on);
}

void telnet_filter::encode(uint8_t byte, std::string& out) const {
    if (byte == iac && negotiator_ == negotiator::bbs) byte = ' ';
    out += char(byte);
    if (byte == iac) out += char(iac);
}

size_t telnet_filter::plain_prefix(const uint8_t* bytes, size_t n) {
    const void* at = std::memchr(bytes, iac, n);
    return at ? size_t(static_cast<const uint8_t*>(at) - bytes) : n;
}

void telnet_filter::negotiate(uint8_t v, uint8_t o, std::string& reply) {
    if (negotiator_ == negotiator::bbs) return;  // what the caller asks, the BBS answered
    opt& mine = us_[o];
    opt& his = him_[o];
    switch (v) {
    case do_:
        if (!we_do(o)) {
            put3(reply, wont, o);
        } else if (mine == opt::off) {
            mine = opt::on;
            put3(reply, will, o);
        } else {
            mine = opt::on;  // the answer to our offer, or a repeat: nothing to say
        }
        break;
    case dont:
        if (mine == opt::on) put3(reply, wont, o);
        mine = opt::off;
        break;
    case will:
        if (!we_want(o)) {
            put3(reply, dont, o);
        } else if (his == opt::off) {
            his = opt::on;
            put3(reply, do_, o);
        } else {
            his = opt::on;
        }
        break;
    case wont:
        if (his == opt::on) put3(reply, dont, o);
        his = opt::off;
        break;
    }
}

void telnet_filter::command(uint8_t b) {
    if (b == will || b == wont || b == do_ || b == dont) {
        verb_ = b;
        state_ = state::option;
    } else if (b == sb) {
        state_ = state::sub;
        sub_option_ = -1;
        sub_len_ = 0;
    } else {
        state_ = state::data;  // NOP, GA, AYT, SE out of place...: two bytes, dropped
    }
}

void telnet_filter::sub_byte(uint8_t b) {
    if (sub_option_ < 0) {
        sub_option_ = b;
        return;
    }
    if (sub_len_ < sizeof sub_) sub_[sub_len_] = b;
    if (sub_len_ <= sizeof sub_) ++sub_len_;  // one past: too long, and it stays so
}

// NAWS: width, then height, each two bytes, high byte first. Taken whenever it comes: a
// client that agreed with the BBS before us sends it again on each resize.
void telnet_filter::sub_end() {
    if (sub_option_ != opt_naws || sub_len_ != sizeof sub_) return;
    cols_ = uint16_t(sub_[0] << 8 | sub_[1]);
    rows_ = uint16_t(sub_[2] << 8 | sub_[3]);
    size_told_ = true;
}

void telnet_filter::receive(std::span<const uint8_t> in, std::string& data, std::string& reply) {
    for (size_t i = 0; i < in.size(); ++i) {
        const uint8_t b = in[i];
        switch (state_) {
        case state::cr:
            state_ = state::data;
            if (b == '\n') break;  // the CR already went out; a NUL after it is the line's to drop
            [[fallthrough]];
        case state::data:
            if (b == iac) {
                state_ = state::iac;
            } else {
                data += char(b);
                if (b == '\r') state_ = state::cr;
            }
            break;
        case state::iac:
            if (b == iac) {
                data += char(iac);
                state_ = state::data;
            } else if (b < se && negotiator_ == negotiator::bbs) {
                data += char(iac);  // no command: the caller's 255, then this byte as data
                data += char(b);
                state_ = b == '\r' ? state::cr : state::data;
            } else {
                command(b);
            }
            break;
        case state::option:
            negotiate(verb_, b, reply);
            state_ = state::data;
            break;
        case state::sub:
            if (b == iac) state_ = state::sub_iac;
            else sub_byte(b);
            break;
        case state::sub_iac:
            if (b == se) {
                sub_end();
                state_ = state::data;
            } else if (b == iac) {
                sub_byte(iac);  // an escaped 255 inside the subnegotiation
                state_ = state::sub;
            } else {
                command(b);  // a peer that forgot SE: take it as the next command
            }
            break;
        }
    }
}

}  // namespace pc
