// The BIOS's side of the timer: its INT 08h handler that keeps the tick count at
// 0040:006Ch, and its timed wait (the PIT itself is pit.cpp).
#include "pc/core/core_internal.h"
#include "pc/core/the_machine.h"
#include "pc/hardware.h"

namespace pc {

namespace {

// The BIOS tick: count up, wrap at midnight and say so, let INT 1Ch users see it, EOI.
void bios_timer_tick(regs&) {
    uint32_t count = core::bda_dword(bios_data::tick_count) + 1;
    if (count >= bios_data::ticks_per_day) {
        count = 0;
        core::bda()[bios_data::midnight] = 1;
    }
    core::set_bda_dword(bios_data::tick_count, count);
    regs r;
    core::call_handler(0x1C, r);
    core::the_machine().pic.out(pic::command, pic::eoi);
}

// INT 15h 86h, the AT BIOS's wait: CX:DX microseconds of machine time with interrupts on.
// The machine sleeps through it, so a program that waits this way costs the host nothing.
void bios_system_services(regs& r) {
    if (r.ah() != 0x86) {
        r.set_ah(0x86);  // the BIOS's "function not supported"
        r.flags |= flag_cf;
        return;
    }
    sti();
    const int64_t until = now_ns() + int64_t(uint32_t(r.cx) << 16 | r.dx) * 1000;
    while (now_ns() < until) core::idle_sleep(until);
    r.flags &= uint16_t(~flag_cf);
}

}  // namespace

namespace core {

int64_t tick_due_ns(int64_t tick) { return pit_8253::tick_due_ns(tick); }
// With no machine on (a device on the bench calls the machine's delivery points) no tick
// is ever due.
int64_t next_tick_ns() { return machine_built ? the_machine().pit.next_tick_ns() : INT64_MAX; }
int64_t batched_tick_ns(int64_t batch) { return machine_built ? the_machine().pit.batched_tick_ns(batch) : INT64_MAX; }
bool timer_raise_due(int64_t now) { return machine_built && the_machine().pit.raise_due(now); }

void pass_overdue_ticks(int64_t now) {
    if (!machine_built) return;
    const int64_t missed = the_machine().pit.pass_overdue(now);
    if (missed <= 0) return;
    uint64_t count = uint64_t(core::bda_dword(bios_data::tick_count)) + uint64_t(missed);
    if (count >= uint64_t(bios_data::ticks_per_day)) {
        count %= uint64_t(bios_data::ticks_per_day);
        core::bda()[bios_data::midnight] = 1;
    }
    core::set_bda_dword(bios_data::tick_count, uint32_t(count));
}

}  // namespace core

void install_timer() {
    // The count starts at the time of day, as the BIOS sets it from the real-time clock.
    const double day = core::seconds_of_day(0);
    core::set_bda_dword(bios_data::tick_count, uint32_t(day * double(pit::hz) / double(pit::bios_divisor)));
    core::bda()[bios_data::midnight] = 0;
    set_vector(0x08, bios_timer_tick);
    set_vector(0x15, bios_system_services);
}

}  // namespace pc
