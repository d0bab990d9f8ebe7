// The telnet filter: any bytes, split anywhere, give the same data; answers stay bounded.
// On a line the BBS negotiated there are no answers, and no IAC goes out.
#include <string>

#include "pc/serial/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    const size_t cut = data[0] % (n + 1);
    const auto who = data[0] & 0x80 ? pc::telnet_filter::negotiator::bbs : pc::telnet_filter::negotiator::us;
    pc::telnet_filter whole(who), split(who);
    std::string data1, reply1, data2, reply2;
    whole.receive({rest, n}, data1, reply1);
    split.receive({rest, cut}, data2, reply2);
    split.receive({rest + cut, n - cut}, data2, reply2);
    if (data1 != data2) __builtin_trap();
    if (data1.size() > size) __builtin_trap();
    if (reply1.size() > pc::telnet_filter::reply_per_byte * n) __builtin_trap();
    if (who == pc::telnet_filter::negotiator::bbs && !(reply1.empty() && whole.greeting().empty())) __builtin_trap();
    // What the door sends comes back unchanged through a peer's filter (CR aside, which folds;
    // and on a negotiated line a 255, which goes as a blank).
    std::string plain;
    for (char c : data1)
        if (c != '\r') plain += who == pc::telnet_filter::negotiator::bbs && c == '\xFF' ? ' ' : c;
    std::string wire;
    for (char c : plain) whole.encode(uint8_t(c), wire);
    if (who == pc::telnet_filter::negotiator::bbs && wire.find('\xFF') != std::string::npos) __builtin_trap();
    pc::telnet_filter back;
    std::string again, ignored;
    back.receive({reinterpret_cast<const uint8_t*>(wire.data()), wire.size()}, again, ignored);
    if (again != plain) __builtin_trap();
    return 0;
}
