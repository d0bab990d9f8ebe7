// The 8259 alone on a stand-in bus: edges, masks, priorities, EOIs and initialisation, as a
// table of register scripts and the state each leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "pc/core/pic.h"
#include "pc/hardware.h"

namespace {

// Plays register scripts into an 8259 and checks the state they leave. The parameterised test
// feeds line changes, port writes and acknowledges to a newly built PIC, then compares the pending
// IRQ, the last word given to the CPU and the registers read back through the ports. A separate
// test covers port ownership and the busy query. The PIC calls back with this bus's address, so a
// bus must stay where it was built.
struct Bus {
    std::vector<bool> told;  // every word the PIC gave its CPU, in order
    // told is declared before pic, so the vector already exists if building the PIC calls back.
    pc::pic_8259 pic{{this, [](void* b, bool deliverable) { static_cast<Bus*>(b)->told.push_back(deliverable); }}};

    // An OCW3 write picks what the command port returns, 0x0A for the IRR and 0x0B for the ISR, so
    // it has to come before the read.
    uint8_t read(uint8_t ocw3) {
        pic.out(pic::command, ocw3);
        return pic.in(pic::command);
    }
};

struct Step {
    enum { line, out, ack } what;
    int a;  // the IRQ, or the port
    int b;  // the level, or the value
};
Step up(int irq) { return {Step::line, irq, 1}; }
Step down(int irq) { return {Step::line, irq, 0}; }
Step out(uint16_t port, uint8_t v) { return {Step::out, port, v}; }
Step ack(int irq) { return {Step::ack, irq, 0}; }
const Step eoi = out(pic::command, pic::eoi);

// A pending of -1 means no request can be delivered, even where irr is not zero: a masked IRQ 4
// still shows there as 0x10.
struct Case {
    const char* what;
    std::vector<Step> steps;
    int pending;
    uint8_t irr, isr, imr;
    bool last_told;  // what the bus heard last
};

constexpr uint8_t bios_mask = 0xB8;  // COM1, COM2, LPT2 and LPT1 masked
constexpr uint8_t open_mask = 0x00;

// Bit n stands for IRQ n: with IRQs 4 and 3 raised the IRR is 0x10 | 0x08 = 0x18. Command 0x64 is
// a specific EOI for level 4, so of 0x12 in service 0x02 stays. ICW1 of 0x11 announces ICW2 to
// ICW4; 0x12 means a single PIC without ICW4, so one byte follows before the mask.
const Case cases[] = {
    {"built as the BIOS leaves it", {}, -1, 0x00, 0x00, bios_mask, false},
    {"a rising edge requests", {up(0)}, 0, 0x01, 0x00, bios_mask, true},
    {"a line held high requests once", {up(0), ack(0), eoi, up(0)}, -1, 0x00, 0x00, bios_mask, false},
    {"a new edge after the line fell requests again", {up(0), ack(0), eoi, down(0), up(0)}, 0, 0x01, 0x00, bios_mask, true},
    {"a masked request waits", {up(4)}, -1, 0x10, 0x00, bios_mask, false},
    {"unmasking lets it through", {up(4), out(pic::mask, 0xA8)}, 4, 0x10, 0x00, 0xA8, true},
    {"the lowest IRQ goes first", {out(pic::mask, open_mask), up(4), up(3)}, 3, 0x18, 0x00, open_mask, true},
    {"a lower request waits for the higher in service", {out(pic::mask, open_mask), up(1), ack(1), up(4)}, -1, 0x10, 0x02, open_mask,
     false},
    {"... and comes at its EOI", {out(pic::mask, open_mask), up(1), ack(1), up(4), eoi}, 4, 0x10, 0x00, open_mask, true},
    {"a higher request nests over a lower in service", {out(pic::mask, open_mask), up(4), ack(4), up(1)}, 1, 0x02, 0x10, open_mask,
     true},
    {"an EOI clears only the highest in service", {out(pic::mask, open_mask), up(4), ack(4), up(1), ack(1), eoi}, -1, 0x00, 0x10,
     open_mask, false},
    {"a specific EOI clears the level it names",
     {out(pic::mask, open_mask), up(4), ack(4), up(1), ack(1), out(pic::command, 0x64)}, -1, 0x00, 0x02, open_mask, false},
    {"ICW1 clears everything and ICW2-ICW4 are not the mask",
     {up(0), ack(0), out(pic::command, 0x11), out(pic::mask, 0x08), out(pic::mask, 0x04), out(pic::mask, 0x01)}, -1, 0x00, 0x00,
     0x00, false},
    {"after them the mask is written", {out(pic::command, 0x11), out(pic::mask, 0x08), out(pic::mask, 0x04), out(pic::mask, 0x01),
                                         out(pic::mask, 0xFE)},
     -1, 0x00, 0x00, 0xFE, false},
    {"single, without ICW4: one byte after ICW1", {out(pic::command, 0x12), out(pic::mask, 0x08), out(pic::mask, 0xFD)}, -1, 0x00,
     0x00, 0xFD, false},
};

class Pic : public ::testing::TestWithParam<Case> {};

TEST_P(Pic, LeavesTheStateItsScriptSets) {
    const Case& c = GetParam();
    Bus bus;
    for (const Step& s : c.steps) {
        if (s.what == Step::line) bus.pic.line(s.a, s.b != 0);
        else if (s.what == Step::out) bus.pic.out(uint16_t(s.a), uint8_t(s.b));
        else bus.pic.acknowledge(s.a);
    }
    EXPECT_EQ(bus.pic.pending(), c.pending);
    // back() on an empty vector is undefined, so the test stops here if the CPU was told nothing.
    ASSERT_FALSE(bus.told.empty());
    EXPECT_EQ(bus.told.back(), c.last_told);
    EXPECT_EQ(bus.pic.in(pic::mask), c.imr);
    EXPECT_EQ(bus.read(0x0A), c.irr);
    EXPECT_EQ(bus.read(0x0B), c.isr);
    EXPECT_EQ(bus.pic.in(pic::command), c.isr);  // OCW3's choice stands until the next
}

// Test names may hold letters, digits and underscores, so other characters are dropped, and the
// index keeps names unique: case 1 becomes arisingedgerequests_1.
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Pic, ::testing::ValuesIn(cases), name_of);

TEST(PicPorts, OnlyItsTwoPortsAreItsAndBusyCoversRequestAndService) {
    Bus bus;
    for (int port = 0; port < 0x400; ++port)
        EXPECT_EQ(bus.pic.owns(uint16_t(port)), port == pic::command || port == pic::mask) << port;
    bus.pic.line(0, true);
    EXPECT_TRUE(bus.pic.busy(0));
    // Acknowledging moves IRQ 0 from requested to in service; busy must hold through both, until
    // the EOI.
    bus.pic.acknowledge(0);
    EXPECT_TRUE(bus.pic.busy(0));
    EXPECT_FALSE(bus.pic.busy(1));
    bus.pic.out(pic::command, pic::eoi);
    EXPECT_FALSE(bus.pic.busy(0));
}

}  // namespace
