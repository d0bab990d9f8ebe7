// The call's record for the call log: noted as the door starts, handed to the machine
// as the program ends.
#include "door/internal.h"
#include "door/dropfile/pcboard_layout.h"
#include "door/text.h"

namespace {

// By the reason close_door settled on (door_state.option).
const char* const end_reasons[5] = {"normal", "carrier lost", "keyboard timeout", "sysop", "time expired"};

pc::call_time started{};
const char* drop_file_path = nullptr;  // the program's argument: it outlives the call
char caller_name[pcboard_layout::fullname_len + 1] = {};
char problem[160] = {};

// The name as the drop file holds it: PCBOARD.SYS's whole field, not the two words
// (or the SYSOP) the door goes by.
void keep_caller_name() {
    const auto& ds = door_state;
    const char* from = ds.fullname;
    if (ds.text_drop_file == 0 && ds.PCB == 1 && ds.drop_file_image != nullptr)
        from = reinterpret_cast<const char*>(ds.drop_file_image) +
               (ds.PCB12 == 1 ? pcboard_layout::older::fullname : pcboard_layout::newer::fullname);
    int n = 0;
    while (n < pcboard_layout::fullname_len && from[n] != '\0') {
        caller_name[n] = from[n];
        ++n;
    }
    caller_name[n] = '\0';
}

}  // namespace

pc::call_time dos_now() {
    pc::regs d;
    d.ax = 0x2A00;
    pc::intr(0x21, d);
    pc::regs t;
    t.ax = 0x2C00;
    pc::intr(0x21, t);
    return {d.cx, d.dh(), d.dl(), t.ch(), t.cl(), t.dh()};
}

void note_call_start(const char* path) {
    // A signal while the line opens (a probe, a listen: wait) is an end with a line too,
    // not DOS's default break out of the program.
    hook_break();
    started = dos_now();
    drop_file_path = path;
    keep_caller_name();
    problem[0] = '\0';  // a new call: what a reader said before is not its
}

void note_call_problem(const char* text) {
    if (problem[0] == '\0' && text != nullptr) append_text(problem, sizeof problem, text);
}

namespace {

[[noreturn]] void log_and_exit(int status, const char* reason, int com, int minutes) {
    const auto& ds = door_state;
    pc::call_record call{};
    call.start = started;
    call.end = dos_now();
    call.node = ds.node;
    call.caller = caller_name;
    call.drop_file = drop_file_path;
    call.com = com;
    call.minutes = minutes;
    call.reason = reason;
    call.status = status;
    call.error = problem;
    pc::log_call(call);
    pc::exit(status);
}

}  // namespace

void end_door(int status) {
    const auto& ds = door_state;
    log_and_exit(status, end_reasons[ds.option >= 0 && ds.option <= 4 ? ds.option : 0], ds.local != 0 ? 0 : ds.port,
                 minutes_in_door());
}

// No line was opened and no minute counted: the line field stays empty.
void end_door_unopened(const char* path) {
    started = dos_now();
    drop_file_path = path;
    keep_caller_name();
    log_and_exit(1, "open failed", -1, 0);
}
