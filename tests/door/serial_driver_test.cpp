// The UART driver on the test machine: rings, flow control both ways, the caller's
// control keys, interrupt-driven sending on both UART kinds, and hooking up and down.
#include "tests/door/serial_fixture.h"

using namespace serial_test;

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 23);
    return s;
}

}  // namespace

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

INSTANTIATE_TEST_SUITE_P(BothKinds, SerialKind,
                         ::testing::Values(pc::uart_kind::ns16550a, pc::uart_kind::ns16450),
                         [](const auto& info) {
                             return info.param == pc::uart_kind::ns16550a ? "ns16550a" : "ns16450";
                         });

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
