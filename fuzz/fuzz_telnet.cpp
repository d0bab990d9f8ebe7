// The telnet filter: any bytes, split anywhere, give the same data; answers stay bounded.
#include <string>

#include "pc/serial/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    const size_t cut = data[0] % (n + 1);
    pc::telnet_filter whole, split;
    std::string data1, reply1, data2, reply2;
    whole.receive({rest, n}, data1, reply1);
    split.receive({rest, cut}, data2, reply2);
    split.receive({rest + cut, n - cut}, data2, reply2);
    if (data1 != data2) __builtin_trap();
    if (data1.size() > size) __builtin_trap();
    if (reply1.size() > pc::telnet_filter::reply_per_byte * n) __builtin_trap();
    // What the door sends comes back unchanged through a peer's filter (CR aside, which folds).
    std::string plain;
    for (char c : data1)
        if (c != '\r') plain += c;
    std::string wire;
    for (char c : plain) pc::telnet_filter::encode(uint8_t(c), wire);
    pc::telnet_filter back;
    std::string again, ignored;
    back.receive({reinterpret_cast<const uint8_t*>(wire.data()), wire.size()}, again, ignored);
    if (again != plain) __builtin_trap();
    return 0;
}
