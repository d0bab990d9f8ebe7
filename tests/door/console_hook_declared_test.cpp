// The console driver's text with the video hook, the DOS hook or both declared to the
// machine, beside the same bytes through the hooks themselves: page, cursor, bells,
// attribute, clock and the ticks taken must all come out the same.
#include <string>
#include <vector>

#include "tests/door/console_fixture.h"

namespace console_test {
namespace {

// What a tick handler in front of the BIOS saw: when it ran and where the cursor stood.
struct tick_seen {
    int64_t ns;
    int row, col;
    uint64_t generation;
    bool operator==(const tick_seen&) const = default;
};
std::vector<tick_seen> ticks_seen;
pc::handler bios_tick = nullptr;
uint64_t generation_at_start = 0;

void tick_watch(pc::regs& r) {
    const pc::text_page& p = pc::screen();
    ticks_seen.push_back({pc::now_ns(), p.cur_row, p.cur_col, p.generation - generation_at_start});
    bios_tick(r);
}

struct outcome {
    std::vector<pc::cell> cells;
    int row, col;
    uint64_t bells, generation;
    uint8_t local_attr;
    int64_t clock_ns;
    std::vector<tick_seen> ticks;
};

enum class route { dos_char, dos_write };

// A fresh machine with the status rows drawn, then `bytes` to DOS `times` over; with
// `times` 0, over and over until three ticks have come, and `times` says how often.
struct declared {
    bool video, dos;
};

outcome run(declared which, int bottom, const std::string& bytes, int& times, route how) {
    door_test::power_on_fresh();
    // The page's counters carry on from the machine before: only their rise counts.
    const uint64_t bells = pc::screen().bells, generation = pc::screen().generation;
    hook_console(which.video, which.dos);
    ticks_seen.clear();
    generation_at_start = generation;
    bios_tick = pc::get_vector(0x08);
    pc::set_vector(0x08, tick_watch);
    window_bottom = 24;
    local_puts_dos("\x1b[24;1H\x1b[0;30;47mstatus row one\x1b[25;1Hstatus row two\x1b[0m\x1b[1;1H");
    window_bottom = uint8_t(bottom);
    auto once = [&] {
        if (how == route::dos_write) {
            dos_write(1, bytes);
            return;
        }
        for (unsigned char ch : bytes) dos_char(ch);
    };
    if (times == 0) {
        for (; ticks_seen.size() < 3; ++times) once();
    } else {
        for (int i = 0; i < times; ++i) once();
    }
    const pc::text_page& p = pc::screen();
    outcome o{{&p.cells[0][0], &p.cells[0][0] + pc::text_page::rows * pc::text_page::cols},
              p.cur_row, p.cur_col, p.bells - bells, p.generation - generation, get_local_attr(), pc::now_ns(), ticks_seen};
    pc::test::power_off();
    return o;
}

TEST(DeclaredHooks, SamePageClockAndTicksAsThroughTheHooks) {
    const struct {
        const char* name;
        std::string bytes;
        int bottom;
    } cases[] = {
        {"printables", "The quick brown fox jumps over the lazy dog. ", 22},
        {"wraps at column 80", std::string(83, 'w'), 22},
        {"the window's bottom row", "\x1b[23;70Hbottom row text that wraps\r\n", 22},
        {"the whole page open", "\x1b[25;75Hlast row of the page\n", 24},
        {"a cursor left below the window", "\x1b[25;10Hbelow", 22},
        {"control bytes", "a\tb\bc\x07" "d\re\nf\x01\x1f\x7f", 22},
        {"cursor sequences", "\x1b[10;75Hxy\x1b[s\x1b[3Aab\x1b[u\x1b[5Ccd\x1b[2Dq\x1b[K\x1b[12;1f", 22},
        {"attributes", "\x1b[1;33;44mY\x1b[7mR\x1b[8mC\x1b[5;22mB\x1b[27;25;39;49mN\x1b[0m.\x1b[1;36mZ", 22},
        {"clear and broken sequences", "\x1b[2Jtop\x1b[?25hp\x1b[99999mq\x1b[\xc4r\x1b(Bs\x18t", 22},
        {"high bytes", "\xb0\xb1\xb2\xdb\xc4\xcd\xba\xff\x80", 22},
        {"BS at column 0", "\r\b\b \b\x1b[5;1H\b\bx\r\b", 22},
        {"BS after a wrap", std::string(80, 'w') + "\b\b \b\b\x1b[23;80HZ\b \b", 22},
        {"CR and LF at the window's bottom row", "\x1b[22;3Hab\r\ncd\r\nef\n\r\n\b\a\r", 22},
        {"CR and LF on the page's last row", "\x1b[24;3Hab\r\ncd\n\r\n\ref", 24},
        {"erases among sequences", "\x1b[1;31mab\b \b\x1b[0m\b \bc\x1b[2;78Hxyz\b \b\x1b[K\r\n\x1b[44m\a\b\r\n", 22},
    };
    for (const auto& c : cases) {
        for (route how : {route::dos_char, route::dos_write})
        for (declared which : {declared{true, false}, declared{false, true}, declared{true, true}}) {
            int times = 0;  // as many as it takes for timer ticks to land among the bytes
            SCOPED_TRACE(std::string(c.name) + (how == route::dos_write ? " (INT 21h 40h)" : " (INT 21h 02h)") +
                         (which.video ? " video" : "") + (which.dos ? " DOS" : ""));
            const outcome slow = run({false, false}, c.bottom, c.bytes, times, how);
            const outcome fast = run(which, c.bottom, c.bytes, times, how);
            for (size_t i = 0; i < slow.cells.size(); ++i) {
                ASSERT_EQ(fast.cells[i].ch, slow.cells[i].ch) << "row " << i / 80 << " col " << i % 80;
                ASSERT_EQ(fast.cells[i].attr, slow.cells[i].attr) << "row " << i / 80 << " col " << i % 80;
            }
            EXPECT_EQ(fast.row, slow.row);
            EXPECT_EQ(fast.col, slow.col);
            EXPECT_EQ(fast.bells, slow.bells);
            EXPECT_EQ(fast.generation, slow.generation);
            EXPECT_EQ(fast.local_attr, slow.local_attr);
            EXPECT_EQ(fast.clock_ns, slow.clock_ns) << "a different count of delivery points";
            EXPECT_TRUE(fast.ticks == slow.ticks) << fast.ticks.size() << " ticks against " << slow.ticks.size();
        }
    }
}

}  // namespace
}  // namespace console_test
