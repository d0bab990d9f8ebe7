// The UART's interrupt identity and IRQ output, step by step through register scripts:
// every source (IER, FIFO levels and the time-out, THRE, LSR errors, MSR deltas, OUT2,
// loopback, FCR) raised and cleared, on both kinds. Each trace is what the model gave when
// it worked both out afresh after every access; keeping them as state must not move one.
#include <sstream>

#include "tests/pc/uart_fixture.h"

namespace uart_test {
namespace {

// One script word: `ier=0f` writes a register, `iir` reads one, `send3` has the peer send
// three bytes, `step2` lets two characters pass with a service after each, `wait4` lets
// four pass without one, `tx` is a transmit point, `dcd0`/`cts1` set the peer's lines,
// `window0`/`window-` stop and free its reading, `take` empties what it read, `bps9600`
// sets the line's speed.
struct Script : PeerBench {
    std::string edges;  // what the IRQ output did since it was last looked at: + rises, - falls

    explicit Script(uart_kind kind) : PeerBench(kind) {
        // The bench's wiring keeps its context (the bench): only this one callback is ours.
        port->wiring.irq_changed = [](void* bench, bool level) {
            static_cast<Script*>(static_cast<Bench*>(bench))->edges += level ? '+' : '-';
        };
    }
    // The port goes before `edges` does: closing it may still report a fall.
    ~Script() {
        port->close();
        port.reset();
    }

    static uint16_t reg(const std::string& name) {
        static const std::pair<const char*, uint16_t> regs[] = {
            {"rbr", uart::rbr}, {"thr", uart::thr}, {"ier", uart::ier}, {"iir", uart::iir}, {"fcr", uart::fcr},
            {"lcr", uart::lcr}, {"mcr", uart::mcr}, {"lsr", uart::lsr}, {"msr", uart::msr}, {"scr", uart::scr}};
        for (const auto& [n, r] : regs)
            if (name == n) return r;
        ADD_FAILURE() << "no register " << name;
        return uart::scr;
    }

    void run(const std::string& word) {
        auto count = [&](size_t from) { return int64_t(std::stoll(word.substr(from))); };
        if (const size_t eq = word.find('='); eq != std::string::npos) {
            out(reg(word.substr(0, eq)), uint8_t(std::stoul(word.substr(eq + 1), nullptr, 16)));
        } else if (word.rfind("send", 0) == 0) {
            peer.send(std::string(size_t(count(4)), 'a'));
        } else if (word.rfind("step", 0) == 0) {
            settle(count(4));
        } else if (word.rfind("wait", 0) == 0) {
            now += count(4) * char_ns_115200;
        } else if (word.rfind("bps", 0) == 0) {
            peer.set_bps(uint32_t(count(3)));
        } else if (word == "tx") {
            port->transmit();
        } else if (word.rfind("dcd", 0) == 0) {
            peer.set_dcd(word[3] == '1');
        } else if (word.rfind("cts", 0) == 0) {
            peer.set_cts(word[3] == '1');
        } else if (word == "window0") {
            peer.set_receive_window(0);
        } else if (word == "window-") {
            peer.set_receive_window(SIZE_MAX);
        } else if (word == "take") {
            peer.take();
        } else {
            in(reg(word));
        }
    }

    // After each word: its edges and the output's level, then (probing) the IIR's identity
    // as a read sees it, and the edges that read caused.
    std::string trace(const std::string& script, bool probe) {
        std::istringstream words(script);
        std::string out, word;
        for (edges.clear(); words >> word; edges.clear()) {
            run(word);
            out += edges + (port->irq_output() ? "1" : "0");
            if (probe) {
                edges.clear();
                char id[4];
                std::snprintf(id, sizeof id, "%x", in(uart::iir) & 0x0F);
                out += std::string("/") + id + edges;
            }
            out += ' ';
        }
        return out;
    }
};

struct Case {
    const char* what;
    const char* script;
    // 16550A then 16450, each read only through the output, then probed with an IIR read.
    const char* fifo_line;
    const char* fifo_probed;
    const char* plain_line;
    const char* plain_probed;
};

const Case cases[] = {
    {"all four sources by priority",
     "fcr=07 mcr=0b send17 step20 cts0 step1 ier=0f iir lsr iir rbr rbr rbr lsr iir msr iir",
     "0 0 0 0 0 0 +1 1 1 1 1 1 1 1 1 1 1 ",
     "0/1 0/1 0/1 0/1 0/1 0/1 +1/6 1/6 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 ",
     "0 0 0 0 0 0 +1 1 1 1 1 1 1 1 1 -0 0 ",
     "0/1 0/1 0/1 0/1 0/1 0/1 +1/6 1/6 1/4 1/4 1/2 1/0 1/0 1/0 1/0 -0/1 0/1 "},
    {"received data at and below the trigger, and the time-out",
     "mcr=08 ier=01 fcr=41 send3 step3 wait3 scr wait1 scr rbr wait3 lcr wait1 step1 rbr rbr send5 step5 rbr fcr=c1 send12 step12 fcr=81 rbr send2 step2 step4 rbr",
     "0 0 0 0 0 0 0 0 +1 -0 0 0 0 +1 -0 0 0 +1 1 -0 0 +1 1 1 1 1 1 1 ",
     "0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/c+ 1/c -0/1 0/1 0/1 0/c+ 1/c -0/1 0/1 0/1 +1/4 1/4 -0/1 0/1 +1/4 1/4 1/4 1/4 1/4 1/4 1/4 ",
     "0 0 0 0 +1 1 1 1 1 -0 0 0 0 0 0 0 0 +1 -0 0 0 +1 1 -0 0 +1 1 -0 ",
     "0/1 0/1 0/1 0/1 +1/4 1/4 1/4 1/4 1/4 -0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 +1/4 -0/1 0/1 0/1 +1/4 1/4 -0/1 0/1 +1/4 1/4 -0/1 "},
    {"the time-out enabled after its time came",
     "mcr=08 fcr=c1 send2 step2 wait5 ier=01 rbr wait5 ier=00 ier=01 rbr wait5 iir",
     "0 0 0 0 0 +1 -0 0 0 +1 -0 0 0 ",
     "0/1 0/1 0/1 0/1 0/1 +1/c -0/1 0/c+ -0/1 +1/c -0/1 0/1 0/1 ",
     "0 0 0 0 0 +1 -0 0 0 0 0 0 0 ",
     "0/1 0/1 0/1 0/1 0/1 +1/4 -0/1 0/1 0/1 0/1 0/1 0/1 0/1 "},
    {"THRE raised by IER, read as the reason, cleared by THR, back at the transmit point",
     "mcr=08 ier=02 iir ier=00 ier=02 thr=41 thr=42 tx fcr=01 ier=02 thr=43 thr=44 iir tx iir window0 thr=45 tx step2 take window- step1 ier=00",
     "0 +1 -0 0 +1 1 1 1 1 1 -0 0 0 +1 -0 0 0 0 0 0 0 +1 -0 ",
     "0/1 +1/2- 0/1 0/1 +1/2- +1/2- +1/2- 0/1 0/1 +1/2- 0/1 0/1 0/1 +1/2- 0/1 0/1 0/1 0/1 0/1 0/1 0/1 +1/2- 0/1 ",
     "0 +1 -0 0 +1 1 1 1 1 1 1 1 -0 0 0 0 0 0 0 0 0 +1 -0 ",
     "0/1 +1/2- 0/1 0/1 +1/2- +1/2- +1/2- 0/1 0/1 +1/2- +1/2- +1/2- 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 +1/2- 0/1 "},
    {"a full transmitter goes at once",
     "fcr=01 mcr=08 ier=02 iir thr=30 thr=31 thr=32 thr=33 thr=34 thr=35 thr=36 thr=37 thr=38 thr=39 thr=3a thr=3b thr=3c thr=3d thr=3e thr=3f iir tx",
     "0 0 +1 -0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 +1 -0 0 ",
     "0/1 0/1 +1/2- 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 +1/2- 0/1 0/1 ",
     "0 0 +1 -0 +1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 -0 0 ",
     "0/1 0/1 +1/2- 0/1 +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- +1/2- 0/1 0/1 "},
    {"modem status deltas",
     "mcr=08 ier=08 dcd0 step1 msr cts0 step1 iir cts1 dcd1 step1 ier=00 msr ier=08 dcd0 step1 mcr=00 mcr=08 msr",
     "0 0 0 +1 -0 0 +1 1 1 1 1 -0 0 0 0 +1 -0 +1 -0 ",
     "0/1 0/1 0/1 +1/0 -0/1 0/1 +1/0 1/0 1/0 1/0 1/0 -0/1 0/1 0/1 0/1 +1/0 -0/0 +1/0 -0/1 ",
     "0 0 0 +1 -0 0 +1 1 1 1 1 -0 0 0 0 +1 -0 +1 -0 ",
     "0/1 0/1 0/1 +1/0 -0/1 0/1 +1/0 1/0 1/0 1/0 1/0 -0/1 0/1 0/1 0/1 +1/0 -0/0 +1/0 -0/1 "},
    {"loopback",
     "mcr=18 ier=0f msr thr=4c rbr mcr=1a msr mcr=13 mcr=1f msr mcr=17 mcr=1b msr mcr=08 msr fcr=01 mcr=18 thr=41 thr=42 rbr rbr mcr=08",
     "0 +1 1 1 1 1 1 -0 +1 1 -0 +1 1 1 1 1 1 1 1 1 1 1 ",
     "0/1 +1/2 -0/1 +1/4 1/2- +1/0 -0/1 0/0 +1/0 -0/1 0/0 +1/0 -0/1 0/1 0/1 0/1 +1/0 1/4 1/4 1/4 1/2 1/0 ",
     "0 +1 1 1 1 1 1 -0 +1 1 -0 +1 1 1 1 1 1 1 1 1 1 1 ",
     "0/1 +1/2 -0/1 +1/4 1/2- +1/0 -0/1 0/0 +1/0 -0/1 0/0 +1/0 -0/1 0/1 0/1 0/1 +1/0 1/4 1/6 1/6 1/6 1/6 "},
    {"line errors",
     "mcr=08 ier=04 send20 step40 lsr ier=05 send2 step4 lsr rbr rbr lsr ier=01 fcr=07 send20 step40 ier=05 lsr rbr",
     "0 0 0 +1 -0 +1 1 1 1 -0 0 0 0 0 0 +1 1 1 1 ",
     "0/1 0/1 0/1 +1/6 -0/1 +1/4 1/4 1/6 1/4 -0/1 0/1 0/1 0/1 0/1 0/1 +1/4 1/6 1/4 1/4 ",
     "0 0 0 +1 -0 +1 1 1 1 -0 0 0 0 0 0 +1 1 1 -0 ",
     "0/1 0/1 0/1 +1/6 -0/1 +1/4 1/4 1/6 1/4 -0/1 0/1 0/1 0/1 0/1 0/1 +1/4 1/6 1/4 -0/1 "},
    {"FCR writes and the divisor latch",
     "mcr=08 ier=03 fcr=01 send3 step3 fcr=03 send2 step2 fcr=00 thr=41 fcr=01 thr=42 fcr=05 fcr=c7 send14 step14 fcr=41 fcr=00 lcr=80 ier=00 rbr iir lcr=03 ier=02",
     "0 +1 1 1 1 1 1 1 1 1 1 -0 +1 1 1 1 1 1 1 1 1 -0 0 +1 ",
     "0/1 +1/2- 0/1 0/1 +1/4 -0/1 0/1 +1/4 -0/1 +1/2- 0/1 0/1 +1/2- 0/1 0/1 +1/4 1/4 -0/1 0/1 0/1 0/1 0/1 0/1 +1/2- ",
     "0 +1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ",
     "0/1 +1/2- 0/1 0/1 +1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/2- "},
    {"a time-out counted again at a slower line speed",
     "mcr=08 ier=01 fcr=c1 send2 step2 wait4 scr bps9600 scr wait50 scr bps115200 rbr wait4 iir",
     "0 0 0 0 0 0 +1 1 -0 0 +1 1 -0 0 +1 ",
     "0/1 0/1 0/1 0/1 0/1 0/c+ 1/c 1/1- 0/1 0/c+ 1/c 1/c -0/1 0/c+ 1/c ",
     "0 0 0 0 +1 1 1 1 1 1 1 1 -0 0 0 ",
     "0/1 0/1 0/1 0/1 +1/4 1/4 1/4 1/4 1/4 1/4 1/4 1/4 -0/1 0/1 0/1 "},
    {"OUT2 gates the output",
     "ier=0f mcr=00 iir mcr=08 mcr=00 send1 step1 mcr=08 rbr mcr=0b",
     "0 0 0 0 0 0 0 +1 -0 0 ",
     "0/2 0/1 0/1 0/1 0/1 0/1 0/4 +1/4 -0/1 0/1 ",
     "0 0 0 0 0 0 0 +1 -0 0 ",
     "0/2 0/1 0/1 0/1 0/1 0/1 0/4 +1/4 -0/1 0/1 "},
};

TEST(UartInterruptTrace, MatchesTheRuleWorkedOutAfterEveryAccess) {
    for (const Case& c : cases) {
        EXPECT_EQ(Script(uart_kind::ns16550a).trace(c.script, false), c.fifo_line) << c.what;
        EXPECT_EQ(Script(uart_kind::ns16550a).trace(c.script, true), c.fifo_probed) << c.what;
        EXPECT_EQ(Script(uart_kind::ns16450).trace(c.script, false), c.plain_line) << c.what;
        EXPECT_EQ(Script(uart_kind::ns16450).trace(c.script, true), c.plain_probed) << c.what;
    }
}

// Delivery points pass a port by while it has nothing for them: never used, or no line
// behind it and nothing to drop. Bytes written to it, or a time-out still to come (its own
// loopback), bring it back until they are dealt with.
TEST(UartInterruptTrace, DeliveryPointsPassByOnlyAPortWithNothingToDo) {
    struct Bare : Bench {
        explicit Bare(bool line) {
            std::shared_ptr<pc::line_end> end;
            if (line) end = pc::fresh_test_peer(1, [this] { return now; });
            build(uart_kind::ns16550a, [end](std::string&) { return end; });
        }
        bool work() const { return port->delivery_work; }
    };
    {
        Bare b(true);
        EXPECT_FALSE(b.work()) << "not opened yet";
        b.in(uart::lsr);
        EXPECT_TRUE(b.work()) << "a line behind it";
    }
    Bare b(false);
    b.in(uart::lsr);
    EXPECT_FALSE(b.work()) << "its line could not open";
    b.out(uart::fcr, 0x01);
    b.out(uart::mcr, uart::mcr_out2);
    b.out(uart::ier, uart::ier_etbei);
    EXPECT_EQ(b.iir_id(), uart::iir_thre);
    b.out(uart::thr, 'x');
    EXPECT_TRUE(b.work()) << "a byte waits to be dropped";
    EXPECT_FALSE(b.port->irq_output());
    b.port->transmit();
    EXPECT_TRUE(b.port->irq_output()) << "dropped: THRE again";
    EXPECT_FALSE(b.work());

    b.out(uart::ier, uart::ier_erbfi);
    b.out(uart::mcr, uart::mcr_out2 | uart::mcr_loop);
    b.out(uart::fcr, 0x41);  // trigger 4
    b.out(uart::thr, 'y');
    EXPECT_TRUE(b.work()) << "one byte below the trigger: its time-out is to come";
    b.now += 4 * char_ns_115200;
    b.port->transmit();
    EXPECT_TRUE(b.port->irq_output()) << "the time-out came at the transmit point";
    EXPECT_EQ(b.in(uart::rbr), 'y');
    EXPECT_FALSE(b.work()) << "read: nothing left to come";
    EXPECT_FALSE(b.port->irq_output());
}

}  // namespace
}  // namespace uart_test
