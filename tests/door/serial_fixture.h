// A test machine with a caller on COM1's in-memory line, for the serial link's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "door/internal.h"
#include "pc/hardware.h"
#include "pc/machine.h"
#include "pc/test/test_line.h"
#include "pc/test/test_machine.h"
#include "pc/uart_regs.h"
#include "tests/door/toolkit_fixture.h"

namespace serial_test {

constexpr uint16_t com1 = com::of(1).base;

// n printable bytes that no flow-control or control key is among, in a repeating run.
inline std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 23);
    return s;
}

// One inactivity minute: 59 seconds of 19 ticks.
constexpr int ticks_per_idle_minute = 59 * 19;

inline pc::handler vector_now(uint8_t n) {
    pc::regs r;
    r.set_ah(0x35);
    r.set_al(n);
    pc::intr(0x21, r);
    return r.fn;
}

// Steps the clock until the BIOS count has gone up by n.
inline void advance_ticks(int64_t n) {
    const int64_t target = pc::test::ticks() + n;
    while (pc::test::ticks() < target) pc::test::advance_ms(1);
}

inline std::string drain_rqueue() {
    std::string got;
    while (r_count() > 0) got += char(rqueue_get());
    return got;
}

inline int count_of(const std::string& s, char c) { return int(std::count(s.begin(), s.end(), c)); }

struct Serial : ::testing::Test {
    void SetUp() override {
        door_test::power_on_fresh();
    }
    void TearDown() override { pc::test::power_off(); }

    static pc::test::line& caller() { return pc::test::com(1); }

    // A remote session on COM1, the way open_door starts one.
    void open_remote(int16_t port = 1) {
        std::strcpy(door_state.baud_rate, "2400");
        door_state.port = port;
        door_state.local = 0;
        sio_open(port);
    }
    void open_local() {
        std::strcpy(door_state.baud_rate, "Local");
        door_state.local = 1;
        sio_open(0);
    }

    // Caller bytes travel at line speed: give them time to arrive.
    static void let_time_pass(int64_t ms = 20) { pc::test::advance_ms(ms); }
};

}  // namespace serial_test
