// The call log's reason on the host board: a host signal is the reason only when it came
// before the program settled why the call ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/pc.h"

namespace {

enum class order { signal_then_settle, settle_then_signal, signal_never_settled };
order the_order;

int log_one_call(int, char**) {
    if (the_order == order::settle_then_signal) pc::call_end_settled();
    // raise() does not return until the signal's handler has, so the signal falls exactly before
    // or after the settling call, as the_order asks.
    raise(SIGHUP);  // as a BBS's hang-up arrives
    if (the_order == order::signal_then_settle) pc::call_end_settled();
    pc::call_record call{};
    call.node = "1";
    call.caller = "PAT";
    call.drop_file = "PCBOARD.SYS";
    call.reason = "normal";
    pc::log_call(call);
    return 0;
}

// Runs in the child that EXPECT_EXIT starts, so the environment and the_order set here never reach
// the test's own process.
[[noreturn]] void run_logging(order o, const std::string& log) {
    setenv("TOLMEC_CONSOLE", "none", 1);
    setenv("TOLMEC_LOG", log.c_str(), 1);
    the_order = o;
    char prog[] = "door";
    char* argv[] = {prog, nullptr};
    std::_Exit(pc::run(1, argv, log_one_call));
}

// Gives the text between "\treason=", which is 8 characters long, and the next tab:
// "\treason=normal\t" gives "normal". Without the field the whole log comes back in the message,
// so a failed comparison shows it.
std::string reason_in(const std::string& log) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    const std::string line = s.str();
    const size_t at = line.find("\treason=");
    if (at == std::string::npos) return "(no reason in: " + line + ")";
    return line.substr(at + 8, line.find('\t', at + 1) - at - 8);
}

TEST(CallLogReason, ASignalAfterTheEndIsSettledIsNotTheReason) {
    const struct {
        const char* name;
        order o;
        const char* reason;
    } cases[] = {
        {"signal, then the end settled", order::signal_then_settle, "signal"},
        {"the end settled, then a signal", order::settle_then_signal, "normal"},
        {"a signal and no settled end", order::signal_never_settled, "signal"},
    };
    char dir_template[] = "/tmp/tolmec-call-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string log = std::string(dir_template) + "/calls.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reason_in takes the first record it finds, so the log of the case before must be gone.
        std::remove(log.c_str());
        EXPECT_EXIT(run_logging(c.o, log), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(reason_in(log), c.reason);
    }
    std::remove(log.c_str());
    // rmdir takes only an empty directory, so the log has to go first.
    rmdir(dir_template);
}

}  // namespace
