// A writer that waits for room in the transmit ring while its caller reads slowly: the
// machine sleeps through the wait, and the caller's bytes and their moments stay the same.
#include <cstdlib>
#include <vector>

#include "tests/door/serial_fixture.h"

using namespace serial_test;

TEST_F(Serial, AWriterWaitingForRoomSleepsUntilTheCallerReadsAgain) {
    const struct {
        const char* what;
        int64_t stall_ms;
    } cases[] = {{"a stall within a tick", 30}, {"a stall over many ticks", 1500}};
    std::vector<int64_t> drains;  // from the caller's reading again to the writer's return
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pc::test::power_off();
        door_test::power_on_fresh();
        open_remote();
        int sleeps = 0;
        pc::test::on_idle([&] {
            ++sleeps;
            return false;
        });
        const int64_t reads_again = pc::now_ns() + c.stall_ms * 1'000'000;
        caller().stop_reading_for(c.stall_ms);
        const std::string text = pattern(6000);  // more than the ring holds
        sio_putstr(text.c_str());
        EXPECT_GT(sleeps, 0) << "the wait for room spun";
        EXPECT_GE(pc::now_ns(), reads_again) << "room before the caller read";
        drains.push_back(pc::now_ns() - reads_again);
        let_time_pass(100);
        EXPECT_EQ(caller().take(), text);
        pc::test::on_idle(nullptr);
    }
    // However long the caller stopped, the wait ends as it reads again (not at a tick): what
    // follows is the same drain.
    EXPECT_LT(std::abs(drains[1] - drains[0]), 100'000) << drains[0] << " ns, then " << drains[1] << " ns";
}
