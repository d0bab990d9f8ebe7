// The text page (80x25, page 0) and the BIOS video service at INT 10h.
//
// Only the functions a text-mode door uses are here; they behave as the PC BIOS does in
// mode 3, including its quirks: 09h leaves the cursor alone, the teletype draws in the
// attribute already on the screen, and a scroll caused by the teletype fills the new line
// with the attribute of the cell under the cursor.
#include <algorithm>

#include "pc/dos/video_adapter.h"

namespace pc {

namespace {

// The adapter stays standing after power off: the last screen is still there to read.
// At a fixed address, so reaching it costs what a global would; built first at load time,
// so the page is there before any power on.
alignas(video_adapter) unsigned char adapter_slot[sizeof(video_adapter)];
[[maybe_unused]] const video_adapter* const first_adapter = new (adapter_slot) video_adapter(text_page{});
video_adapter& adapter() { return *std::launder(reinterpret_cast<video_adapter*>(adapter_slot)); }

constexpr int last_row = text_page::rows - 1;
constexpr int last_col = text_page::cols - 1;
constexpr uint16_t cursor_shape = 0x0607;  // the colour adapter's underline cursor

void changed() { ++adapter().page.generation; }

// A rectangle clamped to the page; false when nothing of it is left.
struct window {
    int top, left, bottom, right;
};
bool clamp_window(const regs& r, window& w) {
    w.top = r.ch();
    w.left = r.cl();
    w.bottom = std::min<int>(r.dh(), last_row);
    w.right = std::min<int>(r.dl(), last_col);
    return w.top <= w.bottom && w.left <= w.right;
}

void blank_row(int row, const window& w, uint8_t attr) {
    for (int c = w.left; c <= w.right; ++c) adapter().page.cells[row][c] = cell{' ', attr};
    if (w.right == last_col) adapter().page.ran_on[row] = false;
}

// A row's cells moved to another row: whether it runs on goes with its last cell.
void move_row(int from, int to, const window& w) {
    std::copy_n(&adapter().page.cells[from][w.left], w.right - w.left + 1, &adapter().page.cells[to][w.left]);
    if (w.right == last_col) adapter().page.ran_on[to] = adapter().page.ran_on[from];
}

// The cursor set by hand: a line that reached the last cell and then moved on by CR LF
// ran on; one the program placed anew did not.
void set_cursor(int row, int col) {
    adapter().page.ran_on[adapter().page.cur_row] = false;
    adapter().page.cur_row = row;
    adapter().page.cur_col = col;
}

// 06h and 07h: a count of 0, or one at least the window's height, clears the window.
void scroll(const window& w, int lines, uint8_t attr, bool up) {
    const int height = w.bottom - w.top + 1;
    if (lines == 0 || lines > height) lines = height;
    if (up) {
        for (int row = w.top; row + lines <= w.bottom; ++row) move_row(row + lines, row, w);
        for (int row = w.bottom - lines + 1; row <= w.bottom; ++row) blank_row(row, w, attr);
    } else {
        for (int row = w.bottom; row - lines >= w.top; --row) move_row(row - lines, row, w);
        for (int row = w.top; row < w.top + lines; ++row) blank_row(row, w, attr);
    }
    changed();
}

// The teletype's line feed at the bottom row: the whole page moves up one line, and the
// new line takes the attribute of the cell the cursor is on, as the BIOS reads it.
void teletype_scroll() {
    const uint8_t fill = adapter().page.cells[adapter().page.cur_row][adapter().page.cur_col].attr;
    scroll(window{0, 0, last_row, last_col}, 1, fill, true);
}

void teletype_line_feed() {
    if (adapter().page.cur_row < last_row)
        ++adapter().page.cur_row;
    else
        teletype_scroll();
}

void teletype(uint8_t ch) {
    switch (ch) {
        case 0x07:
            ++adapter().page.bells;
            break;
        case 0x08:
            if (adapter().page.cur_col > 0) --adapter().page.cur_col;
            break;
        case 0x0A:
            teletype_line_feed();
            break;
        case 0x0D:
            adapter().page.cur_col = 0;
            break;
        default:
            adapter().page.cells[adapter().page.cur_row][adapter().page.cur_col].ch = ch;
            if (++adapter().page.cur_col > last_col) {
                adapter().page.ran_on[adapter().page.cur_row] = true;
                adapter().page.cur_col = 0;
                teletype_line_feed();
            }
            break;
    }
    changed();
}

// 09h: CX copies from the cursor onwards, row after row, never past the page's last cell.
void write_repeated(uint8_t ch, uint8_t attr, int count) {
    int at = adapter().page.cur_row * text_page::cols + adapter().page.cur_col;
    const int end = std::min(at + count, text_page::rows * text_page::cols);
    for (; at < end; ++at) {
        adapter().page.cells[at / text_page::cols][at % text_page::cols] = cell{ch, attr};
        if (at % text_page::cols == last_col) adapter().page.ran_on[at / text_page::cols] = true;
    }
    changed();
}

void bios_video(regs& r) {
    window w{};
    switch (r.ah()) {
        case 0x02:
            if (r.bh() != 0) return;
            set_cursor(std::min<int>(r.dh(), last_row), std::min<int>(r.dl(), last_col));
            changed();
            return;
        case 0x03:
            if (r.bh() != 0) return;
            r.set_dh(uint8_t(adapter().page.cur_row));
            r.set_dl(uint8_t(adapter().page.cur_col));
            r.cx = cursor_shape;
            return;
        case 0x06:
        case 0x07:
            if (clamp_window(r, w)) scroll(w, r.al(), r.bh(), r.ah() == 0x06);
            return;
        case 0x08: {
            if (r.bh() != 0) return;
            const cell c = adapter().page.cells[adapter().page.cur_row][adapter().page.cur_col];
            r.ax = uint16_t(c.attr << 8 | c.ch);
            return;
        }
        case 0x09:
            if (r.bh() != 0) return;
            write_repeated(r.al(), r.bl(), r.cx);
            return;
        case 0x0E:
            // The teletype always works on the visible page, whatever BH says.
            teletype(r.al());
            return;
        case 0x0F:
            r.ax = uint16_t(80 << 8 | 0x03);
            r.set_bh(0);
            return;
        default:
            return;  // mode sets, palettes and the rest mean nothing on this page
    }
}

// The declared hook stands at INT 10h: a call it would hand on as it came can skip it.
bool hook_would_pass() { return adapter().declared_on_bios && vector_table[0x10] == adapter().declared.hook; }

}  // namespace

text_page& screen() { return adapter().page; }

void declare_window_hook(const window_hook& w) {
    adapter().declared = w.bottom ? w : window_hook{};
    adapter().declared_on_bios = adapter().declared.hook && adapter().declared.below == bios_video;
}

// Each is one INT 10h of the driver's: the delivery point first, as the INT would take it,
// then the BIOS's work on page 0 where the hook would have handed the call on unchanged.
bool driver_write_cell(uint8_t ch, uint8_t attr) {
    deliver();
    if (!hook_would_pass()) return false;
    if (adapter().declared.attr_noted) adapter().declared.attr_noted(attr);
    adapter().page.cells[adapter().page.cur_row][adapter().page.cur_col] = cell{ch, attr};
    if (adapter().page.cur_col == last_col) adapter().page.ran_on[adapter().page.cur_row] = true;
    changed();
    return true;
}

bool driver_read_cursor(int& row, int& col) {
    deliver();
    if (!hook_would_pass()) return false;
    row = adapter().page.cur_row;
    col = adapter().page.cur_col;
    return true;
}

bool driver_move_cursor(int row, int col) {
    deliver();
    if (!hook_would_pass() || row > *adapter().declared.bottom) return false;
    set_cursor(row, col);
    changed();
    return true;
}

bool driver_teletype_control(uint8_t ch) {
    deliver();
    if (!hook_would_pass() || (ch == 0x0A && adapter().page.cur_row >= *adapter().declared.bottom)) return false;
    teletype(ch);
    return true;
}

void reset_screen() { adapter().page = blank_page_after(adapter().page); }

// Power on: the adapter built afresh in its slot, INT 10h the BIOS's.
void build_video() {
    const text_page before = adapter().page;
    adapter().~video_adapter();
    new (adapter_slot) video_adapter(before);
    set_vector(0x10, bios_video);
}

}  // namespace pc
