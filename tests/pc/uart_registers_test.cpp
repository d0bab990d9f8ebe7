// Register behaviour of the UART model, on the FIFO-less kind and the 16550A alike.
#include <algorithm>
#include <functional>

#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

// Drives the UART model from both ends at once: register reads and writes stand for the program,
// and b.peer stands for the line. What must agree is LSR, IIR, MSR, the IRQ output and the bytes
// that got through. Each Registers test starts with its own bench of the kind under test, and
// fifo() picks the expected value where the kinds differ. Received bytes and line changes need
// machine time (settle or step) before a register shows them, while bytes in a transmit FIFO wait
// for transmit() or a step. Several register reads clear what they report, so the order of reads
// is part of each test.
struct Registers : ::testing::TestWithParam<uart_kind> {
    PeerBench b{GetParam()};
    bool fifo() const { return GetParam() == uart_kind::ns16550a; }
};

TEST_P(Registers, FifoDetectionByFcrC1) {
    // 0xC1 sets bit 0, which turns the FIFOs on, and bits 6 and 7, the trigger level. With FIFOs
    // on, a 16550A answers with the top two IIR bits set; the 16450 has no FIFO to report and
    // leaves them clear.
    b.out(uart::fcr, 0xC1);
    EXPECT_EQ(b.in(uart::iir) & 0xC0, fifo() ? 0xC0 : 0x00);
    b.out(uart::fcr, 0x00);
    EXPECT_EQ(b.in(uart::iir) & 0xC0, 0x00) << "FIFOs off again";
}

TEST_P(Registers, ReceiverHoldsWhatTheKindHolds) {
    // 16550A with FIFOs: 16 bytes wait; 8250/16450: one, the rest overrun.
    b.fifo_on();
    // Twenty bytes are more than either kind can hold. Nothing reads RBR while they arrive, so
    // four are too many for the FIFO and nineteen for the single register.
    b.peer.send(std::string(20, 'x'));
    b.settle(40);
    // LSR is read once into a variable because the read clears the overrun bit. The drain loop
    // below reads LSR again and would otherwise lose it.
    const uint8_t lsr = b.in(uart::lsr);
    EXPECT_TRUE(lsr & uart::lsr_overrun);
    int held = 0;
    while (b.in(uart::lsr) & uart::lsr_data_ready) {
        b.in(uart::rbr);
        ++held;
    }
    EXPECT_EQ(held, fifo() ? 16 : 1);
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_overrun) << "the LSR read cleared it";
}

TEST_P(Registers, IirReportsSourcesByPriority) {
    b.fifo_on(0x07);  // FIFOs on (16550A), cleared, trigger level 1
    // OUT2 has to be up, or irq_output() would stay low whatever is pending.
    b.out(uart::mcr, uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
    // Make all four sources pending: an overrun, data, THRE and a modem-status change.
    b.peer.send(std::string(fifo() ? 17 : 2, 'a'));
    b.settle(20);
    // The modem lines are sampled by a service, not when the peer changes them, so the step must
    // follow before MSR holds the CTS delta.
    b.peer.set_cts(false);
    b.step(1);
    // The enables come last, so all four sources are already waiting when the first IIR read has
    // to choose. From here each source is removed in its own way: LSR read, RBR drained, IIR read,
    // MSR read. Each removal uncovers the next lower priority.
    b.out(uart::ier, 0x0F);
    ASSERT_TRUE(b.port->irq_output());

    EXPECT_EQ(b.iir_id(), uart::iir_rls);
    b.in(uart::lsr);
    EXPECT_EQ(b.iir_id(), uart::iir_rda);
    while (b.in(uart::lsr) & uart::lsr_data_ready) b.in(uart::rbr);
    EXPECT_EQ(b.iir_id(), uart::iir_thre);
    EXPECT_EQ(b.iir_id(), uart::iir_msr) << "reading THRE as the reason cleared it";
    EXPECT_EQ(b.in(uart::msr) & uart::msr_dcts, uart::msr_dcts);
    EXPECT_EQ(b.iir_id(), uart::iir_no_int);
    EXPECT_FALSE(b.port->irq_output());
}

TEST_P(Registers, ThreRaisedAgainByIerWriteAndClearedByThrWrite) {
    b.out(uart::mcr, uart::mcr_out2);
    // Enabling the transmitter interrupt while the transmitter is empty raises THRE by itself,
    // with no byte written. The first IIR read reports it and clears it, so the second finds
    // nothing.
    b.out(uart::ier, uart::ier_etbei);
    EXPECT_EQ(b.iir_id(), uart::iir_thre);
    EXPECT_EQ(b.iir_id(), uart::iir_no_int);
    EXPECT_EQ(b.rising_edges, 1);

    // The driver's restart: IER 0, then the transmitter bit again, while empty.
    b.out(uart::ier, 0);
    b.out(uart::ier, uart::ier_etbei);
    EXPECT_EQ(b.rising_edges, 2) << "a fresh edge for the PIC";
    EXPECT_EQ(b.iir_id(), uart::iir_thre);

    b.out(uart::ier, 0);
    b.out(uart::ier, uart::ier_etbei);
    // THRE is pending again from the IER write just above. The write to THR withdraws it, and it
    // returns once the byte has moved on, which for a single holding register is before the next
    // read.
    b.out(uart::thr, 'A');
    EXPECT_EQ(b.peer.take(), "A") << "one holding register, full: the byte goes at once";
    EXPECT_EQ(b.iir_id(), uart::iir_thre);

    // A FIFO keeps its bytes for the machine's next transmit point, so that more can join.
    b.fifo_on();
    b.out(uart::ier, 0);
    b.out(uart::ier, uart::ier_etbei);
    b.out(uart::thr, 'B');
    b.out(uart::thr, 'C');
    // Both kinds were given B and C. The FIFO holds them as one run until transmit(), and THRE
    // stays away for that time; the 16450 passed each on during its own THR write.
    if (fifo()) {
        EXPECT_EQ(b.iir_id(), uart::iir_no_int) << "THRE waits until the bytes have gone";
        EXPECT_EQ(b.peer.take(), "");
        b.port->transmit();
        EXPECT_EQ(b.peer.take(), "BC");
    } else {
        EXPECT_EQ(b.peer.take(), "BC") << "no FIFO on a 16450: each byte at once";
    }
    EXPECT_EQ(b.iir_id(), uart::iir_thre);
}

TEST_P(Registers, FullPeerHoldsThreLowUntilTheBytesMove) {
    b.fifo_on();
    b.out(uart::mcr, uart::mcr_out2);
    b.out(uart::ier, uart::ier_etbei);
    b.peer.set_receive_window(3);
    const size_t holds = fifo() ? 16 : 1;
    const std::string text = "0123456789ABCDEFGHIJ";
    for (size_t i = 0; i < 3 + holds; ++i) b.put(uint8_t(text[i]));
    b.step(1000);
    EXPECT_EQ(b.peer.sent(), "012");
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_thre);
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_temt);
    EXPECT_EQ(b.iir_id(), uart::iir_no_int) << "no THRE interrupt while stalled";
    EXPECT_FALSE(b.port->irq_output());

    b.peer.take();  // the far end reads: room again
    b.step(1000);
    // Emptying the far end makes room for three more. The FIFO moves 345, and the 16450 has only 3
    // left to give. sent() looks without removing, so the take() below returns these bytes again
    // together with the rest.
    EXPECT_EQ(b.peer.sent(), text.substr(3, std::min<size_t>(3, holds)));
    b.peer.set_receive_window(SIZE_MAX);
    b.step(1000);
    EXPECT_EQ(b.peer.take(), text.substr(3, holds));
    EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_thre);
    EXPECT_TRUE(b.port->irq_output()) << "the resume raises THRE";
    EXPECT_EQ(b.iir_id(), uart::iir_thre);
}

// All the port tells the machine goes through its wiring: a byte left in the FIFO asks for
// a transmit point, bytes that move either way count as work, a stalled line does not.
TEST_P(Registers, TellsTheMachineThroughItsWiringOnly) {
    b.fifo_on();
    struct told {
        int activity, transmit_requests;
    };
    // The cases run in order on one bench, and each starts from the state the one before it left.
    // Moving a row changes what the later ones see.
    const struct {
        const char* what;
        std::function<void()> act;
        told fifo, plain;  // 16550A with FIFOs on; 16450
    } cases[] = {
        {"THR with room in the FIFO", [&] { b.out(uart::thr, 'A'); }, {0, 1}, {1, 0}},
        {"the transmit point", [&] { b.port->transmit(); }, {1, 0}, {0, 0}},
        {"THR while the line is stalled",
         [&] {
             // The A of the first case still sits unread at the peer, so a window of one is
             // already full and B cannot leave. The FIFO kind still asks for a transmit point;
             // neither kind counts work.
             b.peer.set_receive_window(1);
             b.out(uart::thr, 'B');
             b.port->transmit();
         },
         {0, 1}, {0, 0}},
        {"the line takes bytes again",
         [&] {
             b.peer.take();
             b.step(1000);
         },
         {1, 0}, {1, 0}},
        {"a byte from the caller",
         [&] {
             b.peer.send("x");
             b.settle(2);
         },
         {1, 0}, {1, 0}},
        {"the program reads it", [&] { b.in(uart::rbr); }, {1, 0}, {1, 0}},
    };
    for (const auto& c : cases) {
        // Activity and requests are running totals, so a case is judged by the difference across
        // its own action.
        const told before{b.activity, b.transmit_requests};
        c.act();
        const told& want = fifo() ? c.fifo : c.plain;
        EXPECT_EQ(b.activity - before.activity, want.activity) << c.what;
        EXPECT_EQ(b.transmit_requests - before.transmit_requests, want.transmit_requests) << c.what;
    }
    EXPECT_EQ(b.peer.take(), "B");
}

TEST_P(Registers, ModemStatusDeltaBits) {
    struct Case {
        const char* what;
        bool dcd, cts;
        uint8_t want;
    } const cases[] = {
        {"nothing changed", true, true, uart::msr_dcd | uart::msr_cts | uart::msr_dsr},
        {"carrier lost", false, true, uart::msr_ddcd | uart::msr_cts | uart::msr_dsr},
        {"carrier back", true, true, uart::msr_ddcd | uart::msr_dcd | uart::msr_cts | uart::msr_dsr},
        {"CTS down", true, false, uart::msr_dcts | uart::msr_dcd | uart::msr_dsr},
        {"both flip", false, true, uart::msr_ddcd | uart::msr_dcts | uart::msr_cts | uart::msr_dsr},
    };
    // Clears deltas left from before, so the first case starts with none.
    b.in(uart::msr);
    // Each row is compared with the lines of the row before it. The last one goes from carrier up
    // and CTS down to the reverse, so both delta bits are set while only CTS and DSR read as
    // levels.
    for (const auto& c : cases) {
        b.peer.set_dcd(c.dcd);
        b.peer.set_cts(c.cts);
        b.step(1);
        EXPECT_EQ(b.in(uart::msr), c.want) << c.what;
        EXPECT_EQ(b.in(uart::msr) & 0x0F, 0) << c.what << ": the read cleared the deltas";
    }
}

// A read answers from the lines as the last service found them: the host is asked there,
// not at every read; an MCR change looks again at once.
TEST_P(Registers, ModemStatusIsWhatTheLastServiceFound) {
    b.in(uart::msr);
    b.peer.set_dcd(false);
    EXPECT_EQ(b.in(uart::msr), uart::msr_dcd | uart::msr_cts | uart::msr_dsr) << "no service since";
    b.step(1);
    EXPECT_EQ(b.in(uart::msr), uart::msr_ddcd | uart::msr_cts | uart::msr_dsr);
    b.peer.set_cts(false);
    b.out(uart::mcr, uart::mcr_dtr);
    // No step came between, so the CTS change can only have been seen by the MCR write. Carrier is
    // still down, but its delta went with the previous MSR read, so neither DCD bit appears.
    EXPECT_EQ(b.in(uart::msr), uart::msr_dcts | uart::msr_dsr) << "the MCR write looked";
}

TEST_P(Registers, ModemStatusChangeInterrupts) {
    b.out(uart::mcr, uart::mcr_out2);
    b.out(uart::ier, uart::ier_edssi);
    EXPECT_FALSE(b.port->irq_output());
    b.peer.set_dcd(false);
    b.step(1);
    EXPECT_TRUE(b.port->irq_output());
    EXPECT_EQ(b.iir_id(), uart::iir_msr);
    b.in(uart::msr);
    EXPECT_FALSE(b.port->irq_output());
}

TEST_P(Registers, LoopbackWiresOutputsToInputs) {
    b.out(uart::mcr, uart::mcr_loop);
    // Entering loopback can itself change the inputs, and this read drops those deltas before the
    // table starts.
    b.in(uart::msr);
    struct Case {
        uint8_t mcr, want;
    } const cases[] = {
        {uart::mcr_loop | uart::mcr_rts, uart::msr_cts | uart::msr_dcts},
        {uart::mcr_loop | uart::mcr_rts | uart::mcr_dtr | uart::mcr_out1, uart::msr_cts | uart::msr_dsr | uart::msr_ri | uart::msr_ddsr},
        {uart::mcr_loop | uart::mcr_rts | uart::mcr_dtr, uart::msr_cts | uart::msr_dsr | uart::msr_teri},  // RI's trailing edge
        {uart::mcr_loop | uart::mcr_out2, uart::msr_dcd | uart::msr_ddcd | uart::msr_dcts | uart::msr_ddsr},
    };
    // RTS feeds CTS, DTR feeds DSR, OUT1 feeds RI and OUT2 feeds DCD, with deltas against the
    // previous row. In the second row RI rises and sets no delta bit; in the third it falls and
    // sets TERI. The last row drops RTS and DTR, so CTS and DSR show only as deltas.
    for (const auto& c : cases) {
        b.out(uart::mcr, c.mcr);
        EXPECT_EQ(b.in(uart::msr), c.want) << int(c.mcr);
    }
    b.out(uart::thr, 'L');
    EXPECT_EQ(b.in(uart::rbr), 'L');
    EXPECT_EQ(b.peer.sent(), "") << "nothing reaches the line in loopback";
}

// A waiting machine takes its ticks in long batches unless the port watches something no
// descriptor wakes it for: a carrier that is gone is counted out tick by tick.
TEST_P(Registers, TicksForAWaitingMachineFollowTheCarrier) {
    b.in(uart::msr);
    EXPECT_EQ(b.port->idle_ticks(), pc::tick_need::batched) << "carrier up on a line that wakes the machine";
    b.peer.set_dcd(false);
    b.step(1);
    EXPECT_EQ(b.port->idle_ticks(), pc::tick_need::each) << "carrier gone: its misses count by the tick";
    b.out(uart::mcr, uart::mcr_loop);
    EXPECT_EQ(b.port->idle_ticks(), pc::tick_need::batched) << "loopback: the line is not looked at";
    b.out(uart::mcr, 0);
    b.peer.set_dcd(true);
    b.step(1);
    EXPECT_EQ(b.port->idle_ticks(), pc::tick_need::batched) << "carrier back";
}

TEST_P(Registers, Out2GatesTheIrqLine) {
    b.out(uart::ier, uart::ier_etbei);  // THRE pending from here on
    EXPECT_FALSE(b.port->irq_output()) << "OUT2 low: the output is off the bus";
    b.out(uart::mcr, uart::mcr_out2);
    EXPECT_TRUE(b.port->irq_output());
    b.out(uart::mcr, uart::mcr_dtr);
    EXPECT_FALSE(b.port->irq_output());
    EXPECT_EQ(b.iir_id(), uart::iir_thre) << "the source is still pending inside the UART";
}

TEST_P(Registers, DivisorLatchAndLineFormatAreStored) {
    // Bit 7 of 0x83 maps the divisor latch over the data register and the IER. The 0x01 written to
    // DLM must therefore not show up as an interrupt enable once LCR goes back to 0x03.
    b.out(uart::lcr, 0x83);
    b.out(uart::dll, 0x0C);
    b.out(uart::dlm, 0x01);
    EXPECT_EQ(b.in(uart::dll), 0x0C);
    EXPECT_EQ(b.in(uart::dlm), 0x01);
    b.out(uart::lcr, 0x03);
    EXPECT_EQ(b.in(uart::lcr), 0x03);
    EXPECT_EQ(b.in(uart::ier), 0x00) << "the latch is not the IER";
    b.out(uart::scr, 0x5A);
    EXPECT_EQ(b.in(uart::scr), 0x5A);
}

TEST_P(Registers, ModemControlChangesReachTheLineWithTheirTime) {
    b.now = 1000;
    b.out(uart::mcr, 0x0B);
    b.now = 5000;
    // Repeating 0x0B adds no entry, so the history holds two changes for three writes, stamped
    // with the machine time of each.
    b.out(uart::mcr, 0x0B);  // no change: not an event
    b.out(uart::mcr, 0x08);
    const auto& h = b.peer.modem_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].at_ns, 1000);
    EXPECT_EQ(h[0].mcr, 0x0B);
    EXPECT_EQ(h[1].at_ns, 5000);
    EXPECT_EQ(h[1].mcr, 0x08);
    EXPECT_EQ(b.peer.mcr(), 0x08);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Registers, ::testing::Values(uart_kind::ns16550a, uart_kind::ns16450),
                         [](const auto& info) { return info.param == uart_kind::ns16550a ? "ns16550a" : "ns16450"; });

TEST(Fifo, CharacterTimeOutBelowTheTriggerLevel) {
    PeerBench b{uart_kind::ns16550a};
    b.fifo_on(0xC1);  // trigger at 14
    b.out(uart::mcr, uart::mcr_out2);
    b.out(uart::ier, uart::ier_erbfi);
    b.peer.send("abc");
    b.settle(4);
    EXPECT_EQ(b.iir_id(), uart::iir_no_int) << "3 bytes, below the trigger, just arrived";
    b.settle(4);
    EXPECT_EQ(b.iir_id(), uart::iir_timeout);
    EXPECT_TRUE(b.port->irq_output());
    // Two bytes remain, still below the trigger of 14. The read restarts the wait, so the time-out
    // goes away and comes back only after more idle time.
    EXPECT_EQ(b.in(uart::rbr), 'a');
    EXPECT_EQ(b.iir_id(), uart::iir_no_int) << "a read restarts the time-out";
    b.settle(4);
    EXPECT_EQ(b.iir_id(), uart::iir_timeout);
    b.in(uart::rbr);
    b.in(uart::rbr);
    b.settle(8);
    EXPECT_EQ(b.iir_id(), uart::iir_no_int) << "an empty FIFO never times out";
}

TEST(Fifo, TriggerLevelsFromFcrBits6And7) {
    const struct {
        uint8_t fcr;
        size_t level;
    } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const auto& c : cases) {
        PeerBench b{uart_kind::ns16550a};
        b.fifo_on(c.fcr);
        b.out(uart::ier, uart::ier_erbfi);
        b.peer.send(std::string(c.level, 'x'));
        // Runs level - 1 times: not at all for level 1, thirteen times for level 14. One more
        // character then has to bring the interrupt.
        for (size_t i = 0; i + 1 < c.level; ++i) b.step(char_ns_115200);  // one byte a character
        EXPECT_NE(b.iir_id(), uart::iir_rda) << "one short of " << c.level;
        b.step(char_ns_115200);
        EXPECT_EQ(b.iir_id(), uart::iir_rda) << c.level;
    }
}

TEST(Fifo, FcrClearsEachFifo) {
    PeerBench b{uart_kind::ns16550a};
    b.fifo_on(0x01);
    // A closed window keeps 1 and 2 in the transmit FIFO, so that there is something to clear. It
    // limits only what the port sends; xyz still arrives.
    b.peer.set_receive_window(0);
    b.peer.send("xyz");
    b.settle(5);
    b.out(uart::thr, '1');
    b.out(uart::thr, '2');
    ASSERT_TRUE(b.in(uart::lsr) & uart::lsr_data_ready);
    ASSERT_FALSE(b.in(uart::lsr) & uart::lsr_thre);
    // Bit 0 keeps the FIFOs on in both FCR writes. Bit 1 clears the receiver here, and bit 2
    // clears the transmitter in the 0x05 below.
    b.out(uart::fcr, 0x03);
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_data_ready);
    EXPECT_FALSE(b.in(uart::lsr) & uart::lsr_thre) << "the transmit FIFO was left alone";
    b.out(uart::fcr, 0x05);
    EXPECT_TRUE(b.in(uart::lsr) & uart::lsr_thre);
    b.peer.set_receive_window(SIZE_MAX);
    b.step(1000);
    EXPECT_EQ(b.peer.sent(), "");
}

}  // namespace
}  // namespace uart_test
