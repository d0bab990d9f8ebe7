// Vectors and chaining, the interrupt flag and delivery points, the PIC's mask and priorities.
#include <string>

#include "pc/hardware.h"
#include "tests/pc/core_test_fixture.h"

namespace {

std::string trace;
pc::handler replaced = nullptr;
bool if_seen_inside = true;

void first_60(pc::regs& r) {
    trace += "first;";
    if_seen_inside = pc::interrupts_enabled();
    r.ax = 0x1234;
}
void hook_60(pc::regs& r) {
    trace += "hook;";
    replaced(r);  // chain to what was there before
}

class Cpu : public CoreMachine {
protected:
    void SetUp() override {
        CoreMachine::SetUp();
        trace.clear();
        if_seen_inside = true;
    }
};

TEST_F(Cpu, HookChainsToTheHandlerItReplacedAndUnhooks) {
    pc::set_vector(0x60, first_60);
    replaced = pc::get_vector(0x60);
    pc::set_vector(0x60, hook_60);
    pc::regs r;
    pc::intr(0x60, r);
    EXPECT_EQ(trace, "hook;first;");
    EXPECT_EQ(r.ax, 0x1234);

    pc::set_vector(0x60, replaced);
    trace.clear();
    pc::intr(0x60, r);
    EXPECT_EQ(trace, "first;");
}

TEST_F(Cpu, DefaultVectorsReturnWithRegistersUntouched) {
    for (int v : {0x00, 0x1C, 0x60, 0x99, 0xFF}) {
        pc::regs r;
        r.ax = 0xBEEF;
        r.dx = 0x4242;
        r.flags = pc::flag_cf;
        pc::intr(uint8_t(v), r);
        EXPECT_EQ(r.ax, 0xBEEF) << v;
        EXPECT_EQ(r.dx, 0x4242) << v;
        EXPECT_TRUE(r.carry()) << v;
    }
    // A null handler is no crash: the vector goes back to an empty one.
    pc::set_vector(0x61, nullptr);
    pc::regs r;
    pc::intr(0x61, r);
}

TEST_F(Cpu, SoftwareIntClearsIfInsideAndRestoresItAfter) {
    pc::set_vector(0x60, first_60);
    pc::regs r;
    ASSERT_TRUE(pc::interrupts_enabled());  // the machine powers on with IF set
    pc::intr(0x60, r);
    EXPECT_FALSE(if_seen_inside);
    EXPECT_TRUE(pc::interrupts_enabled());

    pc::cli();
    pc::intr(0x60, r);
    EXPECT_FALSE(pc::interrupts_enabled());
    pc::sti();
    EXPECT_TRUE(pc::interrupts_enabled());
}

// ---- Hardware interrupts ---------------------------------------------------------------

int irq4_runs = 0, irq3_runs = 0, nested_seen = 0;
bool irq4_if = true;
std::string order;

void irq4_handler(pc::regs&) {
    ++irq4_runs;
    irq4_if = pc::interrupts_enabled();
    order += "4";
    pc::outb(pic::command, pic::eoi);
}

// Calls pc:: functions and raises its own IRQ again before its EOI: it must not re-enter.
void irq4_reentrant(pc::regs&) {
    static int depth = 0;
    ++irq4_runs;
    if (++depth > 1) ++nested_seen;
    pc::sti();
    if (irq4_runs == 1) {
        pc::set_irq_line(4, true);
        pc::set_irq_line(4, false);
    }
    for (int i = 0; i < 10; ++i) (void)pc::inb(0x2A0);
    pc::cli();
    pc::outb(pic::command, pic::eoi);
    --depth;
}

// IRQ 3 outranks IRQ 4; while IRQ 3 is in service, IRQ 4 waits even with IF set.
void irq3_raises_irq4(pc::regs&) {
    ++irq3_runs;
    order += "3<";
    pc::sti();
    pc::set_irq_line(4, true);
    pc::set_irq_line(4, false);
    for (int i = 0; i < 5; ++i) (void)pc::inb(0x2A0);
    order += ">";
    pc::outb(pic::command, pic::eoi);
    for (int i = 0; i < 5; ++i) (void)pc::inb(0x2A0);
    order += ";";
}

class Irq : public Cpu {
protected:
    void SetUp() override {
        Cpu::SetUp();
        irq4_runs = irq3_runs = nested_seen = 0;
        irq4_if = true;
        order.clear();
        mask(0x01);  // the timer stays out of these
    }
};

TEST_F(Irq, DeliveredAtTheNextDeliveryPointWithIfClearInside) {
    pc::set_vector(0x0C, irq4_handler);
    unmask(0x10);
    pulse(4);
    EXPECT_EQ(irq4_runs, 0);  // nothing runs between delivery points
    (void)pc::peekb(bios_data::segment, bios_data::tick_count);
    EXPECT_EQ(irq4_runs, 1);
    EXPECT_FALSE(irq4_if);
    EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(Irq, WaitsWhileIfIsClearAndComesAtSti) {
    pc::set_vector(0x0C, irq4_handler);
    unmask(0x10);
    pc::cli();
    pulse(4);
    for (int i = 0; i < 100; ++i) (void)pc::inb(0x2A0);
    EXPECT_EQ(irq4_runs, 0);
    pc::sti();
    EXPECT_EQ(irq4_runs, 1);
}

TEST_F(Irq, MaskedRequestWaitsForUnmask) {
    pc::set_vector(0x0C, irq4_handler);
    mask(0x10);
    EXPECT_EQ(pc::inb(pic::mask) & 0x10, 0x10);  // the mask reads back
    pulse(4);
    for (int i = 0; i < 100; ++i) (void)pc::inb(0x2A0);
    EXPECT_EQ(irq4_runs, 0);
    unmask(0x10);
    (void)pc::inb(0x2A0);
    EXPECT_EQ(irq4_runs, 1);
    // One edge, one run.
    for (int i = 0; i < 100; ++i) (void)pc::inb(0x2A0);
    EXPECT_EQ(irq4_runs, 1);
}

TEST_F(Irq, HandlerIsNotReenteredByItsOwnIrqBeforeEoi) {
    pc::set_vector(0x0C, irq4_reentrant);
    unmask(0x10);
    pulse(4);
    (void)pc::inb(0x2A0);
    EXPECT_EQ(nested_seen, 0);
    // The edge raised inside was kept and runs once the first run's EOI is in.
    EXPECT_EQ(irq4_runs, 2);
}

TEST_F(Irq, LowerPriorityWaitsForTheHigherOnesEoi) {
    pc::set_vector(0x0B, irq3_raises_irq4);
    pc::set_vector(0x0C, irq4_handler);
    unmask(0x18);
    pulse(3);
    (void)pc::inb(0x2A0);
    EXPECT_EQ(order, "3<>4;");
}

TEST_F(Irq, PendingRequestsRunInPriorityOrder) {
    pc::set_vector(0x0B, [](pc::regs&) {
        order += "3";
        pc::outb(pic::command, pic::eoi);
    });
    pc::set_vector(0x0C, irq4_handler);
    unmask(0x18);
    pc::cli();
    pulse(4);
    pulse(3);
    pc::sti();
    EXPECT_EQ(order, "34");
}

TEST_F(Irq, EoiClearsOnlyTheHighestInService) {
    // Read the in-service register with OCW3 while two IRQs are nested.
    static uint8_t isr_inside = 0;
    pc::set_vector(0x0C, [](pc::regs&) {
        pc::sti();
        pc::set_irq_line(3, true);
        pc::set_irq_line(3, false);
        (void)pc::inb(0x2A0);  // IRQ 3 nests here and sends its own EOI
        pc::outb(pic::command, 0x0B);
        isr_inside = pc::inb(pic::command);
        pc::outb(pic::command, pic::eoi);
    });
    pc::set_vector(0x0B, [](pc::regs&) {
        pc::outb(pic::command, 0x0B);
        order += std::to_string(pc::inb(pic::command)) + ";";
        pc::outb(pic::command, pic::eoi);
    });
    unmask(0x18);
    pulse(4);
    (void)pc::inb(0x2A0);
    EXPECT_EQ(order, "24;");        // IRQ 3 and 4 both in service inside IRQ 3
    EXPECT_EQ(isr_inside, 0x10);    // after IRQ 3's EOI only IRQ 4 is left
    pc::outb(pic::command, 0x0B);
    EXPECT_EQ(pc::inb(pic::command), 0x00);
}

TEST_F(Irq, UnclaimedPortsReadZeroAndTheBiosDataAreaIsMemory) {
    EXPECT_EQ(pc::inb(0x2A0), 0x00);
    pc::pokew(bios_data::segment, 0xF0, 0xA55A);
    EXPECT_EQ(pc::peekb(bios_data::segment, 0xF0), 0x5A);
    EXPECT_EQ(pc::peekb(bios_data::segment, 0xF1), 0xA5);
    EXPECT_EQ(pc::peekw(0x00, 0x4F0), 0xA55A);  // the same byte by another segment
    EXPECT_EQ(pc::peekw(bios_data::segment, bios_data::com_bases), 0x3F8);  // COM1's base as the BIOS found it
    pc::pokeb(0xB800, 0, 'X');                  // not backed: ignored
    EXPECT_EQ(pc::peekb(0xB800, 0), 0);
}

}  // namespace
