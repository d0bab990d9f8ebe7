// The UARTs as the door meets them on the test machine: at their port addresses, behind
// the PIC, with the in-memory lines of test_line.h.
#include <gtest/gtest.h>

#include "pc/hardware.h"
#include "pc/machine.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "pc/uart_regs.h"

namespace {

// As the PC's manuals give them, written out here: this is the check on the machine's table.
constexpr uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Powers the test machine on before each test and off after it. TearDown also runs when an ASSERT
// ends a test body early, so the machine is not left on for the next one.
struct UartMachine : ::testing::Test {
    void SetUp() override {
        pc::test::power_on();
    }
    void TearDown() override { pc::test::power_off(); }
};

TEST_F(UartMachine, FourPortsAtTheirAddressesEachWithItsOwnLine) {
    for (int n = 1; n <= 4; ++n) {
        // All four ports are written before any is read back, with values 0x41 to 0x44, so two
        // addresses reaching the same port would show.
        pc::outb(bases[n - 1] + uart::scr, uint8_t(0x40 + n));
        pc::test::com(n).send(std::string(1, char('0' + n)));
    }
    // One character takes about 87 us at 115200, so 1 ms is ample for the single byte on each
    // line.
    pc::test::advance_ms(1);
    for (int n = 1; n <= 4; ++n) {
        const uint16_t base = bases[n - 1];
        EXPECT_EQ(pc::inb(base + uart::scr), 0x40 + n) << "COM" << n;
        ASSERT_TRUE(pc::inb(base + uart::lsr) & uart::lsr_data_ready) << "COM" << n;
        EXPECT_EQ(pc::inb(base + uart::rbr), '0' + n) << "COM" << n;
        EXPECT_EQ(pc::inb(base + uart::msr) & (uart::msr_dcd | uart::msr_cts), uart::msr_dcd | uart::msr_cts);
        pc::outb(base + uart::thr, uint8_t('a' + n));
        pc::deliver();  // the byte leaves at the next delivery point
        EXPECT_EQ(pc::test::com(n).take(), std::string(1, char('a' + n))) << "COM" << n;
    }
}

TEST_F(UartMachine, KindChosenPerPort) {
    pc::test::set_uart_kind(2, pc::uart_kind::ns16450);
    for (int n = 1; n <= 4; ++n) {
        pc::outb(bases[n - 1] + uart::fcr, 0xC1);
        // The top two IIR bits read as set on a 16550A whose FIFOs are enabled; the 16450 has no
        // FIFO, so the same FCR write leaves them clear.
        EXPECT_EQ(pc::inb(bases[n - 1] + uart::iir) & 0xC0, n == 2 ? 0x00 : 0xC0) << "COM" << n;
    }
}

TEST_F(UartMachine, ModemHistoryHasEveryMcrChangeWithItsMachineTime) {
    pc::outb(com::of(1).base + uart::mcr, 0x0B);
    // Taken after the write, so the first entry's time cannot be later than this.
    const int64_t raised = pc::now_ns();
    pc::test::advance_ms(2000);
    // The same value again is no change and adds no entry, which is why two are expected from
    // three writes.
    pc::outb(com::of(1).base + uart::mcr, 0x0B);
    pc::outb(com::of(1).base + uart::mcr, 0x00);
    const auto& h = pc::test::com(1).modem_history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].mcr, 0x0B);
    EXPECT_EQ(h[1].mcr, 0x00);
    EXPECT_LE(h[0].at_ns, raised);
    EXPECT_GE(h[1].at_ns - h[0].at_ns, 2'000'000'000);
    EXPECT_EQ(pc::test::com(1).mcr(), 0x00);
}

// A file-level counter because the handler is a plain function without a context argument; the
// test resets it first.
int irq4_calls = 0;
void count_irq4(pc::regs&) {
    ++irq4_calls;
    pc::outb(pic::command, pic::eoi);  // acknowledged, but the UARTs are left asserting
}

TEST_F(UartMachine, Com1AndCom3ShareIrq4AsOneWiredOrLine) {
    irq4_calls = 0;
    // IRQ 4 arrives at vector 0x08 + 4 = 0x0C, and its mask bit is 1 << 4 = 0x10. The handler is
    // in place before the IRQ is unmasked and interrupts are enabled.
    pc::set_vector(0x0C, count_irq4);
    pc::outb(pic::mask, uint8_t(pc::inb(pic::mask) & ~0x10));
    pc::sti();
    const uint16_t com1 = com::of(1).base, com3 = com::of(3).base;
    pc::outb(com1 + uart::mcr, uart::mcr_out2);
    pc::outb(com3 + uart::mcr, uart::mcr_out2);

    // The transmitter is empty, so enabling its interrupt raises the request at once.
    pc::outb(com1 + uart::ier, uart::ier_etbei);
    pc::deliver();
    EXPECT_EQ(irq4_calls, 1);
    pc::outb(com3 + uart::ier, uart::ier_etbei);
    pc::deliver();
    EXPECT_EQ(irq4_calls, 1) << "the line was already high: no edge for COM3";
    // COM3 still holds the shared line high here; it falls only when COM3 is disabled too, and
    // that makes the next rise a new edge.
    pc::outb(com1 + uart::ier, 0);
    pc::deliver();
    pc::outb(com3 + uart::ier, 0);
    pc::deliver();
    pc::outb(com3 + uart::ier, uart::ier_etbei);
    pc::deliver();
    EXPECT_EQ(irq4_calls, 2) << "both low, then COM3 alone rises";
    pc::cli();
}

TEST_F(UartMachine, BurstIsDeliveredAtLineSpeedOnTheVirtualClock) {
    const std::string burst(100, 'b');
    pc::test::com(1).send(burst);
    pc::outb(com::of(1).base + uart::fcr, 0x07);  // the port comes on: the line starts delivering
    std::string got;
    bool overrun = false;
    const int64_t start = pc::now_ns();
    int64_t last = start;
    // The 200 ms limit on the virtual clock ends the loop if bytes go missing.
    while (got.size() < burst.size() && pc::now_ns() - start < 200'000'000) {
        // About 11.5 characters arrive in 1 ms, fewer than the 16 the FIFO holds, so draining it
        // each time should avoid an overrun.
        pc::test::advance_ms(1);
        for (uint8_t lsr = pc::inb(com::of(1).base + uart::lsr); lsr & uart::lsr_data_ready;
             lsr = pc::inb(com::of(1).base + uart::lsr)) {
            // Checked on the same value that showed data ready, since reading LSR clears the
            // overrun bit.
            if (lsr & uart::lsr_overrun) overrun = true;
            got += char(pc::inb(com::of(1).base + uart::rbr));
            last = pc::now_ns();
        }
    }
    EXPECT_EQ(got, burst) << "read as it comes, none lost";
    EXPECT_FALSE(overrun);
    // The first byte may come at any time after the start, so only the 99 gaps between bytes are
    // counted: 99 * 86805 = 8593695 ns.
    EXPECT_GE(last - start, 99 * 86'805) << "about 8.7 ms at 115200";
}

}  // namespace
