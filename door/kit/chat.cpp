// The sysop's chat with the caller: both type, each side's words shown to both, lines
// wrapped at a word before the screen's edge, the sysop's Esc ends it.
#include <string>

#include "door/kit/kit.h"

namespace tolmec {

namespace {

constexpr int sysop_colour = 14;   // yellow
constexpr int caller_colour = 15;  // white
constexpr int chat_width = 79;     // the last column never wraps on its own

// The chat's line as typed so far (both sides share it, as on one screen).
struct chat_line {
    std::string text;
    int colour = -1;

    void use(int c) {
        if (c == colour) return;
        colour = c;
        color(c);
    }

    void put(uint8_t ch) {
        if (int(text.size()) + 1 >= chat_width) wrap();
        text += char(ch);
        const char one[2] = {char(ch), 0};
        s_puts(one);
    }

    // The word being typed goes to the next line with it; a line of one word is cut.
    void wrap() {
        const size_t blank = text.rfind(' ');
        std::string carried;
        if (blank != std::string::npos) {
            carried = text.substr(blank + 1);
            back_space(int(carried.size()));
        }
        newline();
        text = carried;
        s_puts(carried.c_str());
    }

    void end() {
        newline();
        text.clear();
    }

    void rub_out() {
        if (text.empty()) return;
        text.pop_back();
        back_space(1);
    }
};

}  // namespace

void kit::chat() {
    hooks& h = session_hooks();
    h.chatting = true;
    const uint8_t saved = get_local_attr();
    newline();
    color(sysop_colour);
    s_puts("The sysop is here to chat with you.");
    newline();
    chat_line line;
    session s;
    while (s.online()) {
        const key k = s.read_key();
        if (k.code == key_code::none) break;
        if (k.local && k.code == key_code::escape) break;
        line.use(k.local ? sysop_colour : caller_colour);
        if (k.code == key_code::enter) {
            line.end();
        } else if (k.code == key_code::backspace) {
            line.rub_out();
        } else if (k.code == key_code::character && k.ch >= 32 && k.ch != 127) {
            line.put(k.ch);
        }
    }
    if (s.online()) {
        if (!line.text.empty()) newline();
        color(sysop_colour);
        s_puts("The chat is over.");
        newline();
    }
    color(saved);
    h.chatting = false;
}

}  // namespace tolmec
