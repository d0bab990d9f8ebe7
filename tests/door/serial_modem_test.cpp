// The PORT option and taking the modem off hook after a lost carrier.
#include "tests/door/serial_fixture.h"

using namespace serial_test;

namespace {

// The double quotes around PORT belong to the message, so they are escaped here. The whole text is
// shorter than one screen row, which the row-by-row search below depends on.
const char* const usage = "Error in \"PORT\" usage: PORT:03F8:4";

// Looks for the text within single rows of the 25-line screen. Text that wraps from one row to the
// next is not found, so callers must pass something that fits on one row.
bool screen_shows(const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (pc::test::row_text(row).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// Runs parse_port_option over pairs of arguments and, where it found an option, applies the choice
// with use_port and checks the driver's globals. A result of 1 covers both a good option and no
// option at all; the given flag tells these two apart, while 0 means a malformed one.
TEST_F(Serial, PortOptionCases) {
    const struct {
        const char* first;
        const char* second;
        int result;
        flag override;
        uint16_t base;
        // The vector is 8 plus the IRQ and the mask is 1 shifted left by the IRQ: IRQ 3 gives 0x0B
        // and 0x08, IRQ 7 gives 0x0F and 0x80. In the row with the leading colon, the text after
        // the second colon is 03F8 again, and its leading digits 03 make IRQ 3.
        uint8_t vector, mask;
    } cases[] = {
        {"PORT:02F8:3", nullptr, 1, 1, 0x2F8, 0x0B, 0x08},
        {"port:3e8:4", nullptr, 1, 1, 0x3E8, 0x0C, 0x10},
        {"PORT:003F8:4", nullptr, 1, 1, 0x003F, 0x0C, 0x10},  // four address digits count
        {"PORT:0300:7", nullptr, 1, 1, 0x300, 0x0F, 0x80},
        {"PORT:03F8:05", nullptr, 1, 1, 0x3F8, 0x0D, 0x20},
        {"PORT:2F8:3", "PORT:3E8:4", 1, 1, 0x2F8, 0x0B, 0x08},  // the first one wins
        {nullptr, "PORT:3E8:4", 1, 1, 0x3E8, 0x0C, 0x10},       // an absent one is skipped
        {"USERS", "PORT:2E8:3", 1, 1, 0x2E8, 0x0B, 0x08},
        {nullptr, nullptr, 1, 0, 0, 0, 0},
        {"C:\\PCB\\USERS", "NODE2", 1, 0, 0, 0, 0},
        {"PORT:03F8", nullptr, 0, 0, 0, 0, 0},       // one colon
        {"PORT:03F8:4:1", nullptr, 0, 0, 0, 0, 0},   // three colons
        {"PORT:03F8:4", "PORT:1", 1, 1, 0x3F8, 0x0C, 0x10},
        {"PORT:03F8", "PORT:2F8:3", 0, 0, 0, 0, 0},  // the first found is the option, good or bad
        {"PORT::4", nullptr, 0, 0, 0, 0, 0},         // empty address
        {"PORT:03G8:4", nullptr, 0, 0, 0, 0, 0},     // not hexadecimal
        {"PORT:3F8 :4", nullptr, 0, 0, 0, 0, 0},
        {"PORT:03F8:8", nullptr, 0, 0, 0, 0, 0},     // second interrupt controller
        {"PORT:03F8:15", nullptr, 0, 0, 0, 0, 0},
        {"PORT:03F8:", nullptr, 0, 0, 0, 0, 0},      // no IRQ at all would mean the timer
        {"PORT:03F8:X", nullptr, 0, 0, 0, 0, 0},
        {"PORT:03F8:0", nullptr, 0, 0, 0, 0, 0},     // the timer's own line
        // A colon ahead of the word: the IRQ still comes after the second colon, and
        // nothing is read beyond the text (found by fuzzing).
        {":PORT:03F8", nullptr, 1, 1, 0x3F8, 0x0B, 0x08},
        {"::PORT:3F8:4", nullptr, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.first ? c.first : "(none)") + " / " + (c.second ? c.second : "(none)");
        // use_port leaves port_override at 1, so without this reset the check for 0 below would
        // fail on the row after a good option.
        reset_uart_driver();
        port_choice chosen{};
        EXPECT_EQ(parse_port_option(c.first, c.second, chosen), c.result) << what;
        EXPECT_EQ(chosen.given, c.override) << what;
        EXPECT_EQ(port_override, 0) << what << ": the option only names the port";
        // Rows without a usable option have zeros in the last three columns, which are not
        // expectations, so they stop here.
        if (!chosen.given) continue;
        use_port(chosen);
        EXPECT_EQ(port_override, 1) << what;
        EXPECT_EQ(uart_base, c.base) << what;
        EXPECT_EQ(uart_vector, c.vector) << what;
        EXPECT_EQ(pic_mask, c.mask) << what;
    }
}

TEST_F(Serial, AMalformedPortOptionShowsItsUsageLocallyAndTouchesNoUart) {
    // Taken as a baseline, so that modem control writes made before the parse do not count against
    // it.
    const size_t history_before = caller().modem_history().size();
    port_choice chosen{};
    EXPECT_EQ(parse_port_option("PORT:03F8", nullptr, chosen), 0);
    EXPECT_EQ(chosen.given, 0);
    EXPECT_TRUE(screen_shows(usage));
    EXPECT_EQ(caller().modem_history().size(), history_before);
    EXPECT_EQ(caller().sent(), "");
}

TEST_F(Serial, ThePortOptionOverridesThePortNumber) {
    port_choice chosen{};
    ASSERT_EQ(parse_port_option("PORT:02F8:3", nullptr, chosen), 1);
    // This has to come before the open: sio_open is still handed port 1, and the choice must
    // already be in place to win over it.
    use_port(chosen);
    open_remote(1);
    EXPECT_EQ(port_open, 1);
    EXPECT_EQ(uart_base, 0x2F8);
    // A clear bit in the interrupt controller's mask register lets the line through; bit 3 (0x08)
    // belongs to IRQ 3.
    EXPECT_EQ(pc::inb(pic::mask) & 0x08, 0) << "IRQ 3 unmasked";
    sio_putstr("on COM2");
    let_time_pass();
    EXPECT_EQ(pc::test::com(2).take(), "on COM2");
    EXPECT_EQ(caller().sent(), "");
    sio_close();
}

TEST_F(Serial, AnAddressWithNoUartBehindItHasNoCarrier) {
    port_choice chosen{};
    // Parsing looks at the form of the option alone, so an address with no hardware behind it is
    // accepted here. The absence shows at the open, which leaves the port closed and marks the
    // carrier as lost.
    ASSERT_EQ(parse_port_option("PORT:0300:4", nullptr, chosen), 1);
    use_port(chosen);
    open_remote(1);
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(door_state.carrier_lost, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    sio_close();
}

TEST_F(Serial, ForceOffhookDropsDtrForTwoSecondsThenSendsAth1ASecondLater) {
    open_remote();
    // Empties what the caller has received so far, so that the last check sees just the bytes
    // force_offhook sends.
    caller().take();
    // Opening the port writes the modem control register too; the search below starts after those
    // entries.
    const size_t from = caller().modem_history().size();
    const int64_t start = pc::now_ns();
    force_offhook();
    const int64_t took = pc::now_ns() - start;

    const auto& h = caller().modem_history();
    int64_t dtr_low_at = -1, dtr_high_at = -1;
    // Finds the first entry with DTR low, then the first one after it with DTR high again. Both
    // times stay at -1 until found, and the assertions below rely on that to tell a missing edge
    // from a time.
    for (size_t i = from; i < h.size(); ++i) {
        if (dtr_low_at < 0 && !(h[i].mcr & uart::mcr_dtr)) dtr_low_at = h[i].at_ns;
        if (dtr_low_at >= 0 && (h[i].mcr & uart::mcr_dtr)) {
            dtr_high_at = h[i].at_ns;
            break;
        }
    }
    ASSERT_GE(dtr_low_at, 0) << "DTR never went low";
    ASSERT_GE(dtr_high_at, 0) << "DTR never came back";
    // The low period is nominally 2 s, accepted from 1.95 to 2.1 s. The total of at least 2.95 s
    // is that period plus the further second before ATH1, less the same 50 ms of slack.
    EXPECT_GE(dtr_high_at - dtr_low_at, 1'950'000'000);
    EXPECT_LE(dtr_high_at - dtr_low_at, 2'100'000'000);
    EXPECT_GE(took, 2'950'000'000) << "a second after DTR came back";
    EXPECT_EQ(caller().take(), "ATH1\r");
}

// A line the host says is gone has no modem to wait for: DTR drops, and nothing else.
TEST_F(Serial, ForceOffhookOnALineTheHostSaysIsGoneOnlyDropsDtr) {
    open_remote();
    caller().take();
    caller().hang_up();
    const size_t from = caller().modem_history().size();
    const int64_t start = pc::now_ns();
    force_offhook();
    // The full sequence takes about 3 s of the machine's clock, so a limit of 0.1 s shows that
    // neither of its waits took place.
    EXPECT_LT(pc::now_ns() - start, 100'000'000) << "waited on a line that is gone";
    const auto& h = caller().modem_history();
    // One new entry is the DTR drop; a second would mean DTR was raised again. The check is an
    // ASSERT because the next line reads the last entry as that drop.
    ASSERT_EQ(h.size(), from + 1);
    EXPECT_EQ(h.back().mcr & uart::mcr_dtr, 0);
    EXPECT_EQ(caller().take(), "");
    sio_close();
}

TEST_F(Serial, ForceOffhookLeavesAModemAloneThatHadNoCarrierAtStart) {
    // The carrier has to be gone before the open, since the case is about the state the session
    // started with. force_offhook must then neither touch DTR nor send ATH1.
    caller().set_dcd(false);
    open_remote();
    const size_t from = caller().modem_history().size();
    force_offhook();
    EXPECT_EQ(caller().modem_history().size(), from);
    EXPECT_EQ(caller().sent(), "");
    sio_close();
}
