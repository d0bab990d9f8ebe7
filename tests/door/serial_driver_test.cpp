// The UART driver on the test machine: rings, flow control both ways, the caller's
// control keys, interrupt-driven sending on both UART kinds, and hooking up and down.
#include "door/irq_off.h"
#include "door/serial/tx_state.h"
#include "tests/door/serial_fixture.h"

using namespace serial_test;

// ---- Receive ring and XON/XOFF toward the caller ------------------------------------------

TEST_F(Serial, ReceivedBytesComeOutInOrderAndAnEmptyRingCountsMinusOne) {
    open_remote();
    EXPECT_EQ(r_count(), -1);
    EXPECT_EQ(rqueue_get(), 0);
    caller().send("hello");
    let_time_pass();
    EXPECT_EQ(r_count(), 5);
    EXPECT_EQ(drain_rqueue(), "hello");
    EXPECT_EQ(r_count(), -1);
}

TEST_F(Serial, FortyEightUnreadBytesSendXoffAheadOfQueuedOutputAndReadingToThirtyTwoSendsXon) {
    open_remote();
    caller().set_cts(false);  // output waits, so XOFF has to jump the queue
    sio_putstr("queued");
    caller().send(pattern(60));
    let_time_pass();
    EXPECT_EQ(r_count(), 48) << "bytes after XOFF are dropped";
    caller().set_cts(true);
    let_time_pass();
    EXPECT_EQ(caller().take(), "\x13queued");

    std::string got;
    for (int i = 0; i < 15; ++i) got += char(rqueue_get());
    let_time_pass();
    EXPECT_EQ(caller().take(), "") << "33 still queued: no XON yet";
    got += char(rqueue_get());
    let_time_pass();
    EXPECT_EQ(caller().take(), "\x11");
    got += drain_rqueue();
    EXPECT_EQ(got, pattern(48));

    caller().send("more");  // input flows again after XON
    let_time_pass();
    EXPECT_EQ(drain_rqueue(), "more");
}

TEST_F(Serial, FlushingTheReceiveRingWithXoffOutstandingSendsXon) {
    open_remote();
    caller().send(pattern(50));
    let_time_pass();
    ASSERT_EQ(caller().take(), "\x13");
    flush_RQUEUE();
    let_time_pass();
    EXPECT_EQ(r_count(), -1);
    EXPECT_EQ(caller().take(), "\x11");
    caller().send("next");
    let_time_pass();
    EXPECT_EQ(drain_rqueue(), "next");
}

// ---- The caller's Ctrl-K and Ctrl-S ----------------------------------------------------------

TEST_F(Serial, CtrlKEmptiesTheTransmitRingAndSetsOutputAborted) {
    open_remote();
    caller().set_cts(false);
    sio_putstr("a long screen that the caller does not want");
    ASSERT_GT(tqueue_len(), 0);
    caller().send("\x0B");
    let_time_pass();
    EXPECT_EQ(tqueue_len(), 0);
    EXPECT_EQ(door_state.output_aborted, 1);
    EXPECT_EQ(r_count(), -1) << "Ctrl-K is not input";
    caller().set_cts(true);
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
}

TEST_F(Serial, CtrlSPausesOutputAndTheNextByteResumesItAndIsSwallowed) {
    open_remote();
    caller().send("\x13");
    let_time_pass();
    sio_putstr("held back");
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
    caller().send("z");
    let_time_pass();
    EXPECT_EQ(caller().take(), "held back");
    EXPECT_EQ(r_count(), -1) << "the resuming byte never reaches the door";

    caller().send("\x11");  // Ctrl-Q while output runs is plain data
    let_time_pass();
    EXPECT_EQ(drain_rqueue(), "\x11");
}

TEST_F(Serial, XonOwedWhileTheCallerPausedOutputGoesOutWhenOutputResumes) {
    open_remote();
    caller().send(pattern(48) + "\x13");
    let_time_pass();
    ASSERT_EQ(caller().take(), "\x13");
    for (int i = 0; i < 16; ++i) rqueue_get();
    let_time_pass();
    EXPECT_EQ(caller().take(), "") << "paused by the caller";
    caller().send(" ");
    let_time_pass();
    EXPECT_EQ(caller().take(), "\x11");
}

// ---- Sending on both UART kinds ----------------------------------------------------------------

struct SerialKind : Serial, ::testing::WithParamInterface<pc::uart_kind> {
    void SetUp() override {
        Serial::SetUp();
        pc::test::set_uart_kind(1, GetParam());
    }
    bool fifo() const { return GetParam() == pc::uart_kind::ns16550a; }
};

TEST_P(SerialKind, TransmitterEmptyInterruptsCarryTextLongerThanTheRing) {
    open_remote();
    EXPECT_EQ(fifo_present, fifo() ? 1 : 0);
    const std::string text = pattern(10000);
    sio_putstr(text.c_str());
    let_time_pass(200);
    EXPECT_EQ(caller().take(), text);
    EXPECT_EQ(tqueue_len(), 0);
}

TEST_P(SerialKind, CtsDownStopsWritesToTheUartAndCtsUpResumesByItself) {
    open_remote();
    caller().set_receive_window(100);  // the far end stops taking bytes for a moment
    const std::string text = pattern(1000);
    sio_putstr(text.c_str());
    let_time_pass();
    caller().set_cts(false);
    caller().set_receive_window(SIZE_MAX);
    let_time_pass();
    const size_t before_stall = caller().sent().size();
    EXPECT_LE(before_stall, 100u + 17u) << "only what the UART already held may go";
    let_time_pass(500);
    EXPECT_EQ(caller().sent().size(), before_stall);
    caller().set_cts(true);
    let_time_pass();
    EXPECT_EQ(caller().take(), text);
}

// The caller pauses, resumes and stops reading while the UART still holds the short burst
// that emptied the ring; then a filling receive ring sends XOFF. It waits for the transmitter
// to take it, goes ahead of everything queued, and no display byte is lost around it.
TEST_P(SerialKind, XoffIntoATransmitterThatStillHoldsABurstWaitsForRoomAndLosesNoOutput) {
    open_remote();
    const std::string text = pattern(3010);
    caller().send("\x13");
    let_time_pass();
    sio_putstr(text.substr(0, 10).c_str());
    caller().stop_reading_for(1500);
    caller().send("z");  // resumes output: the burst goes into the UART and stays there
    let_time_pass();
    sio_putstr(text.substr(10).c_str());
    caller().send(std::string(50, 'k'));
    let_time_pass(50);
    ASSERT_EQ(r_count(), 48);
    let_time_pass(2000);

    std::string seen = caller().take();
    EXPECT_EQ(count_of(seen, '\x13'), 1);
    EXPECT_EQ(count_of(seen, '\x11'), 0) << "the ring is still full";
    EXPECT_EQ(seen.find('\x13'), fifo() ? 10u : 1u) << "right behind what the UART already held";
    std::erase(seen, '\x13');
    EXPECT_EQ(seen.size(), text.size()) << "display bytes lost";
    EXPECT_TRUE(seen == text) << "differs from byte "
                              << std::mismatch(seen.begin(), seen.end(), text.begin(), text.end()).first - seen.begin();

    drain_rqueue();
    let_time_pass();
    EXPECT_EQ(caller().take(), "\x11");
}

// Beside the handler, three callers write to the UART themselves: the tick's beep, the modem
// command and the drain at the close. With a far end that takes nothing for a while none of
// them may write into a holding register that is still full.
TEST_P(SerialKind, WritersBesideTheHandlerNeverWriteIntoAFullTransmitter) {
    const struct {
        const char* what;
        int64_t stall_ms;
        void (*write)();
        const char* want;
    } cases[] = {
        {"beep after the wait gave up", 5000, [] { direct_putc(0x07); }, "queued\x07"},
        {"modem command", 1000, [] { EXPECT_EQ(transmit_modem("ATH1\r"), 0); }, "queuedATH1\r"},
        {"drain at the close", 5000, [] { sio_close(); }, "queued"},
    };
    for (const auto& c : cases) {
        pc::test::power_off();  // each writer on a machine of its own
        door_test::power_on_fresh();
        pc::test::set_uart_kind(1, GetParam());
        open_remote();
        caller().stop_reading_for(c.stall_ms);
        sio_putstr("queued");
        let_time_pass();
        c.write();
        let_time_pass(c.stall_ms + 100);
        EXPECT_EQ(caller().take(), c.want) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SerialKind,
                         ::testing::Values(pc::uart_kind::ns16550a, pc::uart_kind::ns16450),
                         [](const auto& info) {
                             return info.param == pc::uart_kind::ns16550a ? "ns16550a" : "ns16450";
                         });

// ---- The transmit side's state ------------------------------------------------------------------

namespace {

const char* name_of(tx_state s) {
    static const char* const names[] = {"idle", "sending", "paused", "waiting"};
    return names[int(s)];
}

// Each start state reached as a session reaches it.
void to_idle() {}
void to_sending() {  // the far end stops reading with output queued
    pc::test::com(1).set_receive_window(0);
    sio_putstr(pattern(100).c_str());
}
void to_paused() {  // Ctrl-S, then output queued behind it
    pc::test::com(1).send("\x13");
    pc::test::advance_ms(20);
    sio_putstr("held");
}
void to_waiting() {  // CTS down with output queued; the far end would not read either
    pc::test::com(1).set_cts(false);
    pc::test::com(1).set_receive_window(0);
    sio_putstr(pattern(100).c_str());
}

}  // namespace

// The table's moves as the driver makes them: each case starts a session in a state, makes
// one thing happen on the line or in the door, and reads the state and the UART's IER.
TEST_F(Serial, TransmitStateMovesByItsTable) {
    const struct {
        const char* what;
        void (*start)();
        tx_state from;
        void (*event)();
        bool held;  // looked at before the handler may run
        tx_state want;
        uint8_t ier;
    } cases[] = {
        {"queued while idle kicks", to_idle, tx_state::idle, [] { sio_putbyte('q'); }, true, tx_state::sending, 7},
        {"ring drained", to_sending, tx_state::sending, [] { caller().set_receive_window(SIZE_MAX); }, false,
         tx_state::idle, 5},
        {"Ctrl-S while sending", to_sending, tx_state::sending, [] { caller().send("\x13"); }, false, tx_state::paused,
         9},
        {"CTS down at the next THRE", to_sending, tx_state::sending,
         [] {
             caller().set_cts(false);
             caller().set_receive_window(SIZE_MAX);
         },
         false, tx_state::waiting, 9},
        {"Ctrl-K while sending", to_sending, tx_state::sending, [] { caller().send("\x0B"); }, false, tx_state::idle, 5},
        {"Ctrl-S while idle", to_idle, tx_state::idle, [] { caller().send("\x13"); }, false, tx_state::paused, 9},
        {"a byte ends the pause and output goes", to_paused, tx_state::paused, [] { caller().send("z"); }, false,
         tx_state::idle, 5},
        {"a byte ends the pause with CTS down", to_paused, tx_state::paused,
         [] {
             caller().set_cts(false);
             pc::test::advance_ms(20);
             caller().send("z");
         },
         false, tx_state::waiting, 9},
        {"CTS down and up does not end a pause", to_paused, tx_state::paused,
         [] {
             caller().set_cts(false);
             pc::test::advance_ms(20);
             caller().set_cts(true);
         },
         false, tx_state::paused, 9},
        {"queued while paused", to_paused, tx_state::paused, [] { sio_putbyte('q'); }, true, tx_state::paused, 9},
        {"Ctrl-K does not end a pause", to_paused, tx_state::paused, [] { caller().send("\x0B"); }, false,
         tx_state::paused, 9},
        {"CTS up again", to_waiting, tx_state::waiting, [] { caller().set_cts(true); }, false, tx_state::sending, 3},
        {"queued while waiting looks again", to_waiting, tx_state::waiting, [] { sio_putbyte('q'); }, true,
         tx_state::sending, 7},
        {"Ctrl-S while waiting", to_waiting, tx_state::waiting, [] { caller().send("\x13"); }, false,
         tx_state::paused, 9},
        {"Ctrl-K while waiting", to_waiting, tx_state::waiting, [] { caller().send("\x0B"); }, false, tx_state::idle,
         5},
    };
    for (const auto& c : cases) {
        pc::test::power_off();  // each case on a machine of its own
        door_test::power_on_fresh();
        open_remote();
        c.start();
        let_time_pass();
        ASSERT_EQ(transmit_state(), c.from) << c.what << ": starts " << name_of(transmit_state());
        tx_state got;
        uint8_t ier;
        if (c.held) {
            irq_off guard;
            c.event();
            got = transmit_state();
            ier = pc::inb(com1 + uart::ier);
        } else {
            c.event();
            let_time_pass(200);
            got = transmit_state();
            ier = pc::inb(com1 + uart::ier);
        }
        EXPECT_EQ(got, c.want) << c.what << ": ends " << name_of(got);
        EXPECT_EQ(ier, c.ier) << c.what;
    }
}

// ---- The transmit ring's limits -----------------------------------------------------------------

TEST_F(Serial, AFullTransmitRingRefusesBytesInsteadOfOverwritingQueuedOutput) {
    open_remote();
    // Bring both indices to the last slot, where a full ring and an empty one look alike.
    sio_putstr(pattern(4095).c_str());
    let_time_pass(100);
    ASSERT_EQ(caller().take().size(), 4095u);

    caller().set_cts(false);
    caller().set_dcd(false);  // the carrier loss is what finally lets sio_putstr give up
    const std::string text = pattern(4200);
    sio_putstr(text.c_str());
    EXPECT_EQ(door_state.carrier_lost, 1);
    EXPECT_EQ(tqueue_len(), 4095);
    EXPECT_EQ(tqueue_free(), 0);

    caller().set_dcd(true);
    caller().set_cts(true);
    let_time_pass(100);
    EXPECT_EQ(caller().take(), text.substr(0, 4095));
}

TEST_F(Serial, SioPutbyteDropsWhatFindsNoRoomAndTqueueFreeIsZeroWithThePortClosed) {
    EXPECT_EQ(tqueue_free(), 0);
    open_remote();
    EXPECT_EQ(tqueue_free(), 4095);
    caller().set_cts(false);
    for (int i = 0; i < 5000; ++i) sio_putbyte(uint8_t('a' + i % 26));
    EXPECT_EQ(tqueue_len(), 4095);
    EXPECT_EQ(tqueue_free(), 0);
}

// ---- Opening and closing ------------------------------------------------------------------------

TEST_F(Serial, CloseRestoresEveryVectorTheMaskTheLcrAndTheMcr) {
    const uint8_t vectors[] = {0x08, 0x10, 0x21, 0x23, 0x0C};
    pc::handler before[5];
    for (int i = 0; i < 5; ++i) before[i] = vector_now(vectors[i]);
    pc::outb(com1 + uart::lcr, 0x03);
    pc::outb(com1 + uart::mcr, uart::mcr_out1);
    const uint8_t mask_before = pc::inb(pic::mask);
    ASSERT_TRUE(mask_before & 0x10);

    open_remote();
    ASSERT_EQ(port_open, 1);
    EXPECT_EQ(vector_now(0x08), &tick_handler);
    EXPECT_EQ(vector_now(0x23), &break_handler);
    EXPECT_NE(vector_now(0x0C), before[4]);
    EXPECT_EQ(pc::inb(pic::mask) & 0x10, 0);
    EXPECT_EQ(caller().mcr() & 0x0B, 0x0B);

    sio_putstr("bye");
    sio_close();
    EXPECT_EQ(caller().take(), "bye") << "queued output is drained first";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(vector_now(vectors[i]), before[i]) << "vector " << int(vectors[i]);
    EXPECT_EQ(pc::inb(pic::mask), mask_before);
    EXPECT_EQ(pc::inb(com1 + uart::lcr), 0x03);
    EXPECT_EQ(pc::inb(com1 + uart::mcr), uart::mcr_out1 | 0x0B) << "as found after DTR went up";
    EXPECT_EQ(pc::inb(com1 + uart::ier), 0);
}

TEST_F(Serial, CloseAfterCarrierLossSkipsTheDrainAndDropsRts) {
    open_remote();
    caller().set_cts(false);
    sio_putstr("never sent");
    door_state.carrier_lost = 1;
    sio_close();
    EXPECT_EQ(pc::inb(com1 + uart::mcr), uart::mcr_dtr | uart::mcr_out2);
    caller().set_cts(true);
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
}

TEST_F(Serial, CloseGivesUpOnOutputThatMakesNoProgressForThirtySeconds) {
    open_remote();
    caller().set_cts(false);
    sio_putstr("stuck behind CTS");
    const int64_t start = pc::now_ns();
    sio_close();
    const int64_t waited = pc::now_ns() - start;
    EXPECT_GE(waited, 29'000'000'000);
    EXPECT_LT(waited, 40'000'000'000);
    EXPECT_NE(vector_now(0x08), &tick_handler) << "closed all the same";
}

// Once the door is ending, a caller who holds output with Ctrl-S cannot hold the end:
// output that has not moved for 30 seconds is given up, in the writes and at the close alike.
TEST_F(Serial, OutputHeldByAPausedCallerIsGivenUpOnceTheDoorIsEnding) {
    open_remote();
    caller().send("\x13");
    let_time_pass();
    sio_putstr("first");  // the queue starts to wait here
    door_state.DUMP_USER = 1;
    const int64_t start = pc::now_ns();
    sio_putstr(pattern(5000).c_str());
    sio_putstr("Returning to system");
    sio_close();
    const int64_t waited = pc::now_ns() - start;
    EXPECT_GE(waited, 29'000'000'000);
    EXPECT_LT(waited, 40'000'000'000) << "one limit for all the waits, not one each";
    EXPECT_EQ(caller().take(), "");
    EXPECT_NE(vector_now(0x08), &tick_handler) << "closed all the same";
}

// A session that ends with input held back by XOFF, output paused, an idle minute and carrier
// misses counted leaves none of it to the next one.
TEST_F(Serial, ASecondSessionStartsTheRingsFlowControlAndTheWatchesAfresh) {
    open_remote();
    caller().send(pattern(48) + "\x13");
    let_time_pass();
    ASSERT_EQ(caller().take(), "\x13") << "XOFF out, the caller's Ctrl-S holds output";
    caller().set_dcd(false);
    advance_ticks(10 + 4 * 9);  // five misses
    caller().set_dcd(true);
    advance_ticks(ticks_per_idle_minute);
    ASSERT_EQ(door_state.carrier_lost, 0);
    ASSERT_EQ(count_of(caller().take(), '\a'), 0) << "one idle minute: no beep yet";
    sio_close();

    open_remote();
    EXPECT_EQ(r_count(), -1);
    advance_ticks(ticks_per_idle_minute);
    EXPECT_EQ(count_of(caller().take(), '\a'), 0) << "the first idle minute of this session";
    caller().send("a");
    let_time_pass();
    EXPECT_EQ(drain_rqueue(), "a") << "neither dropped behind an old XOFF nor taken to resume a pause";
    sio_putstr("fresh");
    let_time_pass();
    EXPECT_EQ(caller().take(), "fresh");
    caller().set_dcd(false);
    advance_ticks(8 * 9);
    EXPECT_EQ(door_state.carrier_lost, 0) << "eight misses of this session";
    advance_ticks(2 * 9);
    EXPECT_EQ(door_state.carrier_lost, 1);
    sio_close();
}

TEST_F(Serial, NoCarrierAtOpenEndsTheSessionAndLeavesTheUartAndMaskAlone) {
    caller().set_dcd(false);
    const uint8_t mask_before = pc::inb(pic::mask);
    open_remote();
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(door_state.carrier_lost, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    EXPECT_EQ(caller().mcr() & 0x0B, 0) << "DTR, RTS and OUT2 dropped again";
    EXPECT_EQ(pc::inb(pic::mask), mask_before);
    sio_putstr("nobody there");
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
    sio_close();
}

TEST_F(Serial, LocalSessionHooksTheFourVectorsAndNeverTouchesTheUart) {
    const pc::handler v08 = vector_now(0x08), v23 = vector_now(0x23);
    const uint8_t mask_before = pc::inb(pic::mask);
    const size_t history_before = caller().modem_history().size();
    open_local();
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(vector_now(0x08), &tick_handler);
    EXPECT_EQ(vector_now(0x23), &break_handler);
    sio_putstr("local only");
    sio_close();
    EXPECT_EQ(vector_now(0x08), v08);
    EXPECT_EQ(vector_now(0x23), v23);
    EXPECT_EQ(pc::inb(pic::mask), mask_before);
    EXPECT_EQ(caller().modem_history().size(), history_before);
    EXPECT_EQ(pc::inb(com1 + uart::mcr), 0);
    EXPECT_EQ(caller().sent(), "");
}

TEST_F(Serial, PortNumbersSelectTheirUart) {
    // Written out as the PC's manuals give them, not taken from pc/: this checks that table.
    const struct {
        int16_t port;
        uint16_t base;
        uint8_t vector, mask;
    } cases[] = {{1, 0x3F8, 0x0C, 0x10}, {2, 0x2F8, 0x0B, 0x08}, {3, 0x3E8, 0x0C, 0x10}, {4, 0x2E8, 0x0B, 0x08}};
    for (const auto& c : cases) {
        reset_door_state();
        select_port(c.port);
        EXPECT_EQ(uart_base, c.base) << c.port;
        EXPECT_EQ(uart_vector, c.vector) << c.port;
        EXPECT_EQ(pic_mask, c.mask) << c.port;
        EXPECT_EQ(port_open, 1) << c.port;
    }
    uart_base = 0x1234;
    select_port(0);
    EXPECT_EQ(port_open, 0);
    EXPECT_EQ(uart_base, 0x1234) << "port 0 leaves the addressing alone";
}

TEST_F(Serial, CtrlBreakAsksForTheEndOfTheSession) {
    open_local();
    pc::test::type_break();
    let_time_pass();
    EXPECT_EQ(door_state.DUMP_USER, 1);
    sio_close();
}
