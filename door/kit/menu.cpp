// The kit's menus: hot keys over read_key, and a lightbar redrawn with relative moves.
#include "tolmec/menu.hpp"

#include <algorithm>

#include "tolmec/screen.hpp"

namespace tolmec {

namespace {

char fold(uint8_t c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); }

// The entry whose hot key `k` is; -1 for none.
int entry_for(std::span<const menu_entry> entries, const key& k) {
    if (k.code != key_code::character) return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key != 0 && fold(uint8_t(entries[i].key)) == fold(k.ch)) return int(i);
    return -1;
}

// A lightbar whose cursor rests at the start of the lit entry's row.
class lightbar {
public:
    lightbar(session& door, std::span<const menu_entry> entries, const lightbar_options& o)
        : door_(door), entries_(entries), options_(o), count_(int(entries.size())) {
        for (const menu_entry& e : entries) width_ = std::max(width_, columns(e.text));
        lit_ = std::clamp(o.start, 0, count_ - 1);
    }

    void draw() {
        for (int i = 0; i < count_; ++i) {
            entry(i, i == lit_);
            door_.write("\n");
        }
        move_rows(lit_ - count_);
    }

    void light(int to) {
        if (to == lit_) return;
        entry(lit_, false);
        move_rows(to - lit_);
        lit_ = to;
        entry(lit_, true);
    }

    // The lit entry, the cursor moved below the menu.
    int take() {
        move_rows(count_ - lit_);
        return lit_;
    }

    int lit() const { return lit_; }
    int count() const { return count_; }

private:
    // One entry, left at the start of its row in the normal colour.
    void entry(int i, bool lit) {
        const std::string& text = entries_[size_t(i)].text;
        door_.set_colour(lit ? options_.lit : options_.normal);
        door_.write(" " + text + std::string(size_t(width_ - columns(text)) + 1, ' '));
        if (lit) door_.set_colour(options_.normal);
        door_.write("\r");
    }

    void move_rows(int n) {
        if (n != 0) door_.write(format("\x1b[{}{}", n < 0 ? -n : n, n < 0 ? 'A' : 'B'));
    }

    session& door_;
    std::span<const menu_entry> entries_;
    const lightbar_options& options_;
    int count_, width_ = 0, lit_ = 0;
};

}  // namespace

int hotkey_menu(session& door, std::span<const menu_entry> entries, std::string_view prompt) {
    if (entries.empty() || !door.online()) return -1;
    for (const menu_entry& e : entries) {
        if (e.key != 0) door.write(std::string("[") + e.key + "] ");
        door.write_line(e.text);
    }
    door.write(prompt);
    for (;;) {
        const key k = door.read_key();
        if (k.code == key_code::none) return -1;
        const int i = entry_for(entries, k);
        if (i < 0) continue;
        door.write(std::string(1, entries[size_t(i)].key));
        door.write_line();
        return i;
    }
}

int lightbar_menu(session& door, std::span<const menu_entry> entries, const lightbar_options& options) {
    if (entries.empty() || !door.online()) return -1;
    // The bar moves by rows relative to the menu, which must not scroll: the menu and the
    // row below it on the caller's screen.
    if (!door.graphics() || int(entries.size()) >= screen_or_default(door).rows) return hotkey_menu(door, entries);
    lightbar bar(door, entries, options);
    bar.draw();
    const int last = bar.count() - 1;
    for (;;) {
        const key k = door.read_key();
        switch (k.code) {
        case key_code::none: return -1;
        case key_code::up:
        case key_code::left: bar.light(bar.lit() == 0 ? last : bar.lit() - 1); break;
        case key_code::down:
        case key_code::right: bar.light(bar.lit() == last ? 0 : bar.lit() + 1); break;
        case key_code::home: bar.light(0); break;
        case key_code::end: bar.light(last); break;
        case key_code::enter: return bar.take();
        default: {
            const int i = entry_for(entries, k);
            if (i < 0) break;
            bar.light(i);
            return bar.take();
        }
        }
    }
}

}  // namespace tolmec
