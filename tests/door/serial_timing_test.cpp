// Delays, the polled transmitter wait, and the timer tick's carrier watch and
// inactivity count, on the test machine's clock.
#include "tests/door/serial_fixture.h"

using namespace serial_test;

namespace {

// Measures a wait on the test machine's clock, not the host's. The division drops a started
// millisecond, so a wait of 6.9 ms reads as 6; the lower limits in the delay test leave 1 ms for
// this.
int64_t virtual_ms_of(void (*f)(uint16_t), uint16_t arg) {
    const int64_t start = pc::now_ns();
    f(arg);
    return (pc::now_ns() - start) / 1'000'000;
}

}  // namespace

TEST_F(Serial, DelaysLastWhatTheMachineClockSays) {
    // The first delay also pays for measuring the loop count. Doing it here keeps that cost out of
    // the 7 ms case, where it would weigh most.
    delay(1);  // calibrates, if nothing did yet
    // ck_wait takes seconds, with 0 standing for a short 10 ms pause. Its milliseconds wrap at 16
    // bits: 66 s is 66000 ms, and 66000 - 65536 leaves 464.
    const struct {
        void (*f)(uint16_t);
        uint16_t arg;
        int64_t want_ms;
        const char* what;
    } cases[] = {
        {delay, 7, 7, "delay(7)"},           {delay, 100, 100, "delay(100)"},
        {delay, 3000, 3000, "delay(3000)"},  {ck_wait, 0, 10, "ck_wait(0)"},
        {ck_wait, 2, 2000, "ck_wait(2)"},    {ck_wait, 66, 464, "ck_wait(66) wraps"},
    };
    for (const auto& c : cases) {
        const int64_t got = virtual_ms_of(c.f, c.arg);
        // The tolerance is 2% plus 1 ms below and 5% plus 2 ms above. For 7 ms the percentages
        // round to nothing and the range is 6 to 9; for 3000 ms it is 2939 to 3152.
        EXPECT_GE(got, c.want_ms - c.want_ms / 50 - 1) << c.what;
        EXPECT_LE(got, c.want_ms + c.want_ms / 20 + 2) << c.what;
    }
}

TEST_F(Serial, OpeningThePortLeavesTheLoopCountToTheFirstDelay) {
    const struct {
        void (*open)(Serial&);
        const char* what;
    } cases[] = {{[](Serial& s) { s.open_remote(); }, "remote"}, {[](Serial& s) { s.open_local(); }, "local"}};
    for (const auto& c : cases) {
        // The loop count must be unmeasured at the start of both cases; otherwise the second would
        // find the count left by the first and show no difference.
        door_test::power_on_fresh();
        c.open(*this);
        const int64_t t0 = pc::now_ns();
        delay(1);
        const int64_t t1 = pc::now_ns();
        // The same delay again, now with the loop count known. Subtracting it from the first
        // cancels the 1 ms asked for and leaves the cost of measuring.
        delay(1);
        const int64_t first = t1 - t0, second = pc::now_ns() - t1;
        // The measuring stretch is 1.7 ms of the clock, all of it spent in the first delay.
        EXPECT_GT(first - second, 1'000'000) << c.what;
    }
}

TEST_F(Serial, WaitThrEmptyTimesOutWhenTheUartNeverEmpties) {
    open_remote();
    // With a window of zero the caller takes nothing, so the first byte stays in the UART and the
    // holding register never empties.
    caller().set_receive_window(0);
    EXPECT_EQ(transmit_modem("AT"), 1) << "the second byte finds the holding register full";
    EXPECT_EQ(wait_thr_empty(), 1);
    door_state.kbd_timed_out = 1;
    EXPECT_EQ(wait_thr_empty(), 0) << "a timed-out keyboard ends the wait at once";
    // Once the caller reads again, just the A arrives. The T was given up when the wait timed out,
    // not kept for later.
    caller().set_receive_window(SIZE_MAX);
    let_time_pass();
    EXPECT_EQ(caller().take(), "A");
}

TEST_F(Serial, TransmitModemWritesStraightToTheUartUnlessTheKeyboardTimedOut) {
    open_remote();
    EXPECT_EQ(transmit_modem("ATZ\r"), 0);
    let_time_pass();
    EXPECT_EQ(caller().take(), "ATZ\r");
    door_state.kbd_timed_out = 1;
    // The result is 0 as for a successful send, although nothing goes out. The return value alone
    // therefore does not tell a caller of transmit_modem that the bytes were written.
    EXPECT_EQ(transmit_modem("ATZ\r"), 0);
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
}

TEST_F(Serial, DirectPutcWritesToTheCallerAndAMissingCarrierEndsTheSession) {
    open_remote();
    direct_putc('!');
    let_time_pass();
    EXPECT_EQ(caller().take(), "!");
    EXPECT_EQ(door_state.DUMP_USER, 0);
    caller().set_dcd(false);
    let_time_pass(1);
    direct_putc('?');
    let_time_pass();
    EXPECT_EQ(caller().take(), "");
    // Just 21 ms have passed since the carrier dropped, far too little for the tick's ten missed
    // samples, so it is direct_putc itself that ended the session.
    EXPECT_EQ(door_state.DUMP_USER, 1);
}

// ---- Carrier watch -----------------------------------------------------------------------------

TEST_F(Serial, TheTenthMissedCarrierSampleEndsTheSession) {
    open_remote();
    caller().set_dcd(false);
    // The first sample falls within 10 ticks and the others follow 9 ticks apart, so 10 + 8 * 9 =
    // 82 ticks hold nine samples. The 9 ticks after that bring the tenth.
    advance_ticks(10 + 8 * 9);  // nine samples so far
    EXPECT_EQ(door_state.carrier_lost, 0);
    EXPECT_EQ(door_state.DUMP_USER, 0);
    advance_ticks(9);
    EXPECT_EQ(door_state.carrier_lost, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
}

TEST_F(Serial, MissedSamplesAddUpOverTheSessionEvenWithTheCarrierBackInBetween) {
    open_remote();
    caller().set_dcd(false);
    advance_ticks(10 + 4 * 9);  // five misses
    caller().set_dcd(true);
    // Twenty good samples in a row do not clear the five misses. Four more misses make nine, which
    // is still within the limit, and the next one is the tenth.
    advance_ticks(20 * 9);
    EXPECT_EQ(door_state.carrier_lost, 0);
    caller().set_dcd(false);
    advance_ticks(4 * 9);
    EXPECT_EQ(door_state.carrier_lost, 0);
    advance_ticks(9);
    EXPECT_EQ(door_state.carrier_lost, 1);
}

// The host's word that the caller is gone ends the session at the next tick, with no ten
// samples; bytes the caller sent before are still read first.
TEST_F(Serial, ALineTheHostSaysIsGoneEndsTheSessionAtTheNextTick) {
    const struct {
        const char* name;
        const char* last_words;  // sent just before the hang-up
    } cases[] = {
        {"nothing left unread", ""},
        {"keys still on their way", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives both cases a new machine, so that the flags and the receive queue of the first
        // cannot satisfy the second.
        TearDown();
        SetUp();
        open_remote();
        caller().send(c.last_words);
        caller().hang_up();
        // Two ticks are far short of the 91 or so that ten missed samples take, so the loss can
        // come only from the host's word.
        advance_ticks(2);
        EXPECT_EQ(door_state.carrier_lost, 1);
        EXPECT_EQ(door_state.DUMP_USER, 1);
        // The queue is read after the session was marked as ended: losing the carrier must not
        // throw away bytes that were received before it.
        EXPECT_EQ(drain_rqueue(), c.last_words);
        sio_close();
    }
}

// A door waiting for a key hears the host's word at once, not at the next tick: a BBS may
// kill its door soon after the caller goes (WWIV: 0.09 s), and the write-back and the call
// log come only after the wait has returned.
TEST_F(Serial, AWaitHearsTheHostSayTheCallerIsGoneBeforeTheNextTick) {
    door_state.min_left = 1000;
    open_remote();
    int64_t hung_up_at = -1;
    // Called while the machine idles inside wait_keypress. The first call hangs up and returns
    // true to report that something happened; later calls return false, so a wait that missed the
    // hang-up would run on to a tick and fail the comparison below.
    pc::test::on_idle([&] {
        if (hung_up_at >= 0) return false;  // let the clock run on to the tick
        hung_up_at = pc::test::ticks();
        caller().hang_up();
        return true;
    });
    EXPECT_EQ(wait_keypress(), 1);
    // The callback holds a reference to a local variable of this test, so it must be removed
    // before the test returns.
    pc::test::on_idle(nullptr);
    EXPECT_EQ(door_state.carrier_lost, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    EXPECT_EQ(pc::test::ticks(), hung_up_at) << "the wait went on to a tick";
    sio_close();
}

TEST_F(Serial, ALocalSessionNeverSamplesTheCarrier) {
    caller().set_dcd(false);
    open_local();
    // 200 ticks have room for more than twenty samples, twice what would end a remote session.
    advance_ticks(200);
    EXPECT_EQ(door_state.carrier_lost, 0);
    EXPECT_EQ(door_state.DUMP_USER, 0);
    sio_close();
}

// ---- Inactivity --------------------------------------------------------------------------------

TEST_F(Serial, IdleMinutesTwoThreeAndFourBeepAndTheFifthDisconnects) {
    open_remote();
    // The beeps are running totals, because sent() keeps what the caller has received: minutes
    // two, three and four add one each.
    const struct {
        int minute;
        int beeps;
    } expected[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}};
    for (const auto& e : expected) {
        // Cleared in each round so that a 1 afterwards comes from this minute and not from the one
        // before.
        status_due = 0;
        advance_ticks(ticks_per_idle_minute);
        EXPECT_EQ(count_of(caller().sent(), '\a'), e.beeps) << "minute " << e.minute;
        EXPECT_EQ(status_due, 1) << "minute " << e.minute;
        EXPECT_EQ(door_state.kbd_timed_out, 0) << "minute " << e.minute;
        EXPECT_EQ(door_state.DUMP_USER, 0) << "minute " << e.minute;
    }
    advance_ticks(ticks_per_idle_minute);
    EXPECT_EQ(door_state.kbd_timed_out, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    EXPECT_EQ(count_of(caller().sent(), '\a'), 3) << "the last beep is local only";
}

TEST_F(Serial, ACallerByteAfterTheFirstBeepStartsTheCountAgain) {
    open_remote();
    advance_ticks(2 * ticks_per_idle_minute);
    ASSERT_EQ(count_of(caller().sent(), '\a'), 1);
    caller().send("x");
    // Counted from the caller's byte, this stops 40 ticks short of the second minute (2202 of
    // 2242), so no new beep is due. Had the byte not restarted the count, minutes three and four
    // would have beeped.
    advance_ticks(2 * ticks_per_idle_minute - 40);
    EXPECT_EQ(count_of(caller().sent(), '\a'), 1);
    reset_inactivity();  // a local key does the same
    // Five minutes are 5605 ticks. The first step stops at 5565 and the next 80 go past the limit,
    // so the timeout is pinned to within 40 ticks on either side.
    advance_ticks(5 * ticks_per_idle_minute - 40);
    EXPECT_EQ(door_state.kbd_timed_out, 0);
    advance_ticks(80);
    EXPECT_EQ(door_state.kbd_timed_out, 1);
}

TEST_F(Serial, ALocalSessionTimesOutToo) {
    open_local();
    advance_ticks(5 * ticks_per_idle_minute + 1);
    EXPECT_EQ(door_state.kbd_timed_out, 1);
    EXPECT_EQ(door_state.DUMP_USER, 1);
    sio_close();
}

TEST_F(Serial, WhileTheTickIsSuspendedNothingIsWatchedAndTheCountsKeepTheirValues) {
    open_remote();
    advance_ticks(4 * ticks_per_idle_minute);
    ASSERT_EQ(count_of(caller().sent(), '\a'), 3);
    tick_suspended = 1;
    // Three minutes without carrier would be hundreds of missed samples, and with the four idle
    // minutes already counted the keyboard limit would be passed as well. Neither may register
    // while the tick is suspended.
    caller().set_dcd(false);
    advance_ticks(3 * ticks_per_idle_minute);
    EXPECT_EQ(door_state.kbd_timed_out, 0);
    EXPECT_EQ(door_state.carrier_lost, 0);
    // The carrier returns before the tick resumes; otherwise missed samples would end the session
    // during the next minute and hide the inactivity count.
    caller().set_dcd(true);
    tick_suspended = 0;
    advance_ticks(ticks_per_idle_minute);
    EXPECT_EQ(door_state.kbd_timed_out, 1) << "minute five, counted on from where it stopped";
}

TEST_F(Serial, TheTickBeepDoesNotWaitWhenTheHoldingRegisterIsBusy) {
    open_remote();
    caller().set_receive_window(0);
    direct_putc('x');  // fills the UART for good
    // The second idle minute brings the first beep, while the UART is still stuck on the x.
    advance_ticks(2 * ticks_per_idle_minute);
    EXPECT_EQ(tqueue_len(), 1) << "the beep waits its turn behind the busy register";
    caller().set_receive_window(SIZE_MAX);
    let_time_pass();
    // The order matters: the queued beep follows the byte that was already in the UART and does
    // not replace it.
    EXPECT_EQ(caller().take(), "x\a");
}
