// Power on builds the whole machine afresh: a machine used hard, powered off and on again,
// stands as a fresh one does; power off leaves the CPU's vectors and BIOS data standing with
// nothing on its bus; and a second test machine while one is on is refused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pc/hardware.h"
#include "pc/machine.h"
#include "pc/test/test_machine.h"
#include "pc/uart_regs.h"

namespace {

// Everything a program can see of the machine, read without moving it on: the vector table,
// the BIOS data area, the page and its cursor, the PIC's registers, each UART's registers;
// then one character through the console driver.
struct seen {
    std::vector<pc::handler> vectors;
    std::vector<uint8_t> bda, page, pic_regs, uart_regs;
    int row = -1, col = -1;
    bool interrupts = false;
    bool operator==(const seen&) const = default;
};

seen look() {
    seen s;
    for (int n = 0; n < 256; ++n) s.vectors.push_back(pc::get_vector(uint8_t(n)));
    for (uint16_t off = 0; off < bios_data::size; ++off) s.bda.push_back(pc::peekb(bios_data::segment, off));
    for (int r = 0; r < pc::text_page::rows; ++r)
        for (int c = 0; c < pc::text_page::cols; ++c) {
            s.page.push_back(pc::test::at(r, c).ch);
            s.page.push_back(pc::test::at(r, c).attr);
        }
    s.row = pc::test::cursor_row();
    s.col = pc::test::cursor_col();
    s.pic_regs.push_back(pc::inb(pic::mask));
    for (const uint8_t ocw3 : {0x0A, 0x0B}) {
        pc::outb(pic::command, ocw3);
        s.pic_regs.push_back(pc::inb(pic::command));
    }
    for (const com::port& p : com::ports)
        for (const uint16_t reg : {uart::ier, uart::iir, uart::lcr, uart::mcr, uart::lsr, uart::scr})
            s.uart_regs.push_back(pc::inb(uint16_t(p.base + reg)));
    s.interrupts = pc::interrupts_enabled();
    // What the console driver makes of a character shows the state it keeps (its colour).
    pc::console_write('A');
    s.page.push_back(pc::test::at(s.row, s.col).attr);
    return s;
}

void drive_hard() {
    pc::set_vector(0x60, [](pc::regs&) {});
    pc::set_vector(0x0C, [](pc::regs&) { pc::outb(pic::command, pic::eoi); });
    pc::pokew(bios_data::segment, 0xF0, 0xBEEF);
    pc::outb(pic::mask, 0x00);
    for (const com::port& p : com::ports) {
        pc::outb(uint16_t(p.base + uart::lcr), 0x03);
        pc::outb(uint16_t(p.base + uart::ier), uart::ier_bits);
        pc::outb(uint16_t(p.base + uart::mcr), uart::mcr_dtr | uart::mcr_rts | uart::mcr_out2);
        pc::outb(uint16_t(p.base + uart::scr), 0x5A);
        pc::outb(uint16_t(p.base + uart::thr), 'x');
    }
    for (const char ch : std::string("\x1b[1;33mused\x1b[5;10H")) pc::console_write(uint8_t(ch));
    pc::test::type("typed ahead");
    pc::set_irq_line(5, true);  // an edge left on a line nobody serves
    pc::test::advance_ms(2000);
    pc::cli();
}

TEST(PowerOn, TwiceGivesTheSameMachine) {
    seen fresh;
    {
        pc::test::machine m;
        fresh = look();
        drive_hard();
        ASSERT_NE(look(), fresh) << "the drive changed nothing to compare";
    }
    pc::test::machine again;
    const seen now = look();
    EXPECT_EQ(now.vectors, fresh.vectors);
    EXPECT_EQ(now.bda, fresh.bda);
    EXPECT_EQ(now.page, fresh.page);
    EXPECT_EQ(now.pic_regs, fresh.pic_regs);
    EXPECT_EQ(now.uart_regs, fresh.uart_regs);
    EXPECT_EQ(now.row, fresh.row);
    EXPECT_EQ(now.col, fresh.col);
    EXPECT_EQ(now.interrupts, fresh.interrupts);
    EXPECT_EQ(pc::test::keys_pending(), 0u);
}

void marked(pc::regs&) {}

// Power off unplugs the bus but leaves the CPU standing until the next power on: the last
// vectors and BIOS data are still there to read, and nothing answers at a port.
TEST(PowerOff, LeavesTheVectorsAndBiosDataButNothingOnTheBus) {
    {
        pc::test::machine m;
        pc::set_vector(0x60, marked);
        pc::pokew(bios_data::segment, 0xF0, 0xBEEF);
        pc::outb(pic::mask, 0x5A);
        ASSERT_EQ(pc::inb(pic::mask), 0x5A);
    }
    EXPECT_EQ(pc::get_vector(0x60), marked);
    EXPECT_EQ(pc::peekw(bios_data::segment, 0xF0), 0xBEEF);
    EXPECT_EQ(pc::inb(pic::mask), 0x00);
    EXPECT_EQ(pc::inb(uint16_t(com::ports[0].base + uart::scr)), 0x00);
    pc::test::machine again;
    EXPECT_NE(pc::get_vector(0x60), marked);
    EXPECT_EQ(pc::peekw(bios_data::segment, 0xF0), 0);
}

TEST(PowerOnDeathTest, ASecondTestMachineWhileOneIsOnIsRefused) {
    pc::test::machine first;
    EXPECT_DEATH(pc::test::machine second, "one machine a process");
}

}  // namespace
