// A freshly powered test machine for the core's tests.
#pragma once

#include <gtest/gtest.h>

#include "pc/core/core_internal.h"
#include "pc/test/test_machine.h"
#include "pc/hardware.h"

class CoreMachine : public ::testing::Test {
protected:
    pc::test::machine machine;

    // Unmasks IRQs at the PIC, as a driver does when it takes a port.
    static void unmask(uint8_t bits) { pc::outb(pic::mask, pc::inb(pic::mask) & uint8_t(~bits)); }
    static void mask(uint8_t bits) { pc::outb(pic::mask, pc::inb(pic::mask) | bits); }
    static void pulse(int irq) {
        pc::set_irq_line(irq, true);
        pc::set_irq_line(irq, false);
    }
    static void eoi() { pc::outb(pic::command, pic::eoi); }
};
