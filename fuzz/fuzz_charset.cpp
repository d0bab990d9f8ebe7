// The caller's character set: any bytes as CP437 go out as UTF-8 and come back as they
// went; any bytes as UTF-8 decode the same however split, and give only what whole
// characters they hold; the cursor report is found however split.
#include <algorithm>
#include <string>
#include <string_view>

#include "pc/serial/charset.h"

namespace {

std::string encode(std::string_view door) {
    pc::line_encoder e;
    e.utf8 = true;
    std::string wire;
    for (char c : door) e.put(uint8_t(c), wire);
    return wire;
}

std::string decode_split(std::string_view wire, size_t cut) {
    pc::utf8_decoder d;
    std::string out;
    d.decode(wire.substr(0, cut), out);
    d.decode(wire.substr(cut), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = data[0] % (in.size() + 1);

    // The door's bytes: every one of them comes back, with the home the line adds after a clear.
    std::string door_back;
    for (size_t i = 0; i < in.size(); ++i) {
        door_back += in[i];
        if (in.substr(0, i + 1).ends_with("\x1b[2J")) door_back += "\x1b[H";
    }
    const std::string wire = encode(in);
    if (decode_split(wire, cut % (wire.size() + 1)) != door_back) __builtin_trap();

    // The caller's bytes: split anywhere, the same; and what comes out, sent back as UTF-8,
    // is whole characters found in order in what came in.
    const std::string door = decode_split(in, 0);
    if (decode_split(in, cut) != door) __builtin_trap();
    auto from = in.begin();
    for (char c : door) {
        const std::string ch = encode(std::string(1, c));
        from = std::search(from, in.end(), ch.begin(), ch.end());
        if (from == in.end()) __builtin_trap();
        from += long(ch.size());
    }

    // The cursor report: split anywhere, the same answer and the same bytes passed on,
    // and nothing lost but the report itself, or a number too long for one.
    pc::cursor_report whole, split;
    std::string passed_whole, passed_split;
    whole.take(in, passed_whole);
    whole.give_up(passed_whole);
    split.take(in.substr(0, cut), passed_split);
    split.take(in.substr(cut), passed_split);
    split.give_up(passed_split);
    if (passed_whole != passed_split || whole.answered() != split.answered() || whole.column() != split.column())
        __builtin_trap();
    int run = 0, longest_run = 0;
    for (const char c : in) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        longest_run = std::max(longest_run, run);
    }
    if (!whole.answered() && longest_run <= pc::cursor_report::most_digits && passed_whole != in) __builtin_trap();
    if (passed_whole.size() > in.size()) __builtin_trap();
    if (whole.answered() && passed_whole.size() + 6 > in.size()) __builtin_trap();  // ESC [ n ; n R at the least
    // After the wait nothing answers, and no more comes out than went in.
    pc::cursor_report late;
    std::string passed_late;
    late.give_up(passed_late);
    late.take(in, passed_late);
    late.release(passed_late);
    if (late.answered() || late.holding() || passed_late.size() > in.size()) __builtin_trap();
    return 0;
}
