// The CPU core: interrupt flag, vector table, port dispatch, the BIOS data area, and
// the delivery points at which hardware interrupts reach the program.
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <new>

#include "pc/core/core_internal.h"
#include "pc/core/cpu_device.h"
#include "pc/core/the_machine.h"
#include "pc/hardware.h"

namespace pc {

namespace {

constexpr int ticks_per_delivery = 3;         // overdue ticks are caught up this many at a time
constexpr int64_t host_service_ns = 50'000;   // devices see the host at most this often
// A program that polls the keyboard this many times in a row, with nothing to read and
// no output, is taken as waiting; from then on it sleeps at every empty poll until
// something happens. A file display polls before every byte it stages and draws a piece
// of at most 254 bytes at a time, so this stays at twice a piece's polls. It
// is a count, not a time: on a busy host a display's polls can take longer than any
// short wait, and a time would also keep a waiting door spinning on the clock.
constexpr int64_t settle_polls = 512;
// A program that watches the modem status while the host line holds its transmitter waits
// for the caller to read: only a service after the host took bytes can free it, so a short
// spin is enough. Its sleeps end at the next tick, not a batch: what it checks between
// rounds (a stall limit in host time, the end of the call) keeps its own pace.
constexpr int64_t held_spin_polls = 64;
constexpr int handlers_per_delivery = 16;
// Reading the host clock costs more than the rest of a delivery point together, and a
// byte to the caller passes a couple of dozen of them. On the host a full delivery point
// comes at every 32nd: interrupts already raised are still taken at every one.
constexpr int clock_stride = 32;
// ... and the clock is read only as often as what goes by host time needs: the device
// service every host_service_ns is the finest of it. The number of full points between
// two reads doubles while they come closer than the lower mark and halves beyond the
// upper one, so a tick or a line event is still at most a few microseconds late.
constexpr int64_t clock_read_low_ns = 8'000, clock_read_high_ns = 16'000;
constexpr int max_full_points_per_read = 64;
// A waiting program on the host sleeps through this many ticks and takes them together
// when it wakes (about 3.5 s): a wake costs the host far more than the tick handler does,
// and many doors wait on one machine. Keys and line events still wake it at once. A sysop
// watching the console, or a device that asks for it, gets the short batch (0.44 s).
constexpr int64_t idle_tick_batch = 64;
constexpr int64_t idle_tick_batch_watched = 8;
// On the host, CLI, STI and a look at IF are flag updates: a driver takes several a byte,
// and an interrupt can only be let in or kept out where something is pending. Every this
// many of them still make a delivery point, so that a loop of nothing else sees time go on.
constexpr int flag_updates_per_point = 64;
constexpr size_t isa_ports = core::cpu_device::isa_ports;

void iret_only(regs&) {}

// The CPU device stands in its slot from the start (no handlers, nothing on the bus); each
// power on builds it afresh there.
alignas(core::cpu_device) unsigned char cpu_slot[sizeof(core::cpu_device)];
[[maybe_unused]] const core::cpu_device* const first_cpu = new (cpu_slot) core::cpu_device();
core::cpu_device& cpu() { return *std::launder(reinterpret_cast<core::cpu_device*>(cpu_slot)); }

// What the delivery points and the idle rules keep for the life of the process, beside the
// CPU: power on starts part of it over by hand (reset_delivery) and copies the board's in.
struct delivery_state {
    int hw_depth = 0;
    bool servicing = false;
    bool in_break = false;
    bool sleeping = false;
    int64_t last_service = INT64_MIN;
    int countdown = 1;  // delivery points left before the next full one (devices, ticks)
    bool flag_points = true;  // IF's updates are each a delivery point (a stepped clock)
    int flag_countdown = flag_updates_per_point;
    int clock_skip = 0;        // full points left before the next clock read; 0 = read at the next
    int points_per_read = 1;   // full points between two clock reads, as last adapted
    // The PIC has a request to hand over (IF allowing), or a Ctrl-Break waits for INT 23h.
    bool pic_request = false, break_request = false;
    bool tx_request = false;  // a device waits for its transmit()
    bool tx_fresh = false;    // ... and was given bytes since the last full delivery point
    int64_t now_cache = 0;
    int64_t host_cache = 0;  // the host time that now_cache was taken from
    int64_t idle_polls = 0;   // empty polls in a row
    bool settled = false;     // waited long enough once; sleep at every empty poll
    bool key_wait = false;    // the sleep under way is a keyboard wait's
    int64_t held_polls = 0;   // status reads in a row with the transmitter held
    uint64_t held_generation = 0;  // the screen as the last of them found it
    bool port_activity = false;
    uint64_t seen_generation = 0;
    // The board's, copied at power-on: delivery points read them.
    int64_t step_ns = 0;
    void (*at_delivery)() = nullptr;
    bool batch_idle_ticks = true;
    void (*sleep)(std::vector<pollfd>& fds, int64_t wake) = nullptr;
    void (*release_slice)() = nullptr;
    int64_t released_at = INT64_MIN;  // the device service the slice was last given up after
};
delivery_state delivery;

// Restores a flag or counter when a scope ends, whatever way it ends.
template <class T>
struct scoped_set {
    T& ref;
    T old;
    scoped_set(T& r, T v) : ref(r), old(r) { ref = v; }
    ~scoped_set() { ref = old; }
};

io_device* decode(const core::cpu_device& c, uint16_t port) {
    if (!core::machine_built) return nullptr;
    if (core::the_machine().pic.owns(port)) return &core::the_machine().pic;
    if (core::the_machine().pit.owns(port)) return &core::the_machine().pit;
    for (size_t i = 0; i < c.devices.size(); ++i)
        if (c.devices[i]->owns(port)) return c.devices[i];
    return nullptr;
}

core::cpu_device::port_entry entry_for(const core::cpu_device& c, io_device* d) {
    return {d, d && d != c.pic && d != c.pit};
}

core::cpu_device::port_entry port_for(uint16_t port) {
    return port < isa_ports ? cpu().port_owner[port] : entry_for(cpu(), decode(cpu(), port));
}

// A device owns the same ports for as long as it is attached.
void decode_ports(core::cpu_device& c) {
    for (size_t port = 0; port < isa_ports; ++port) c.port_owner[port] = entry_for(c, decode(c, uint16_t(port)));
}

// The next delivery point is a full one, with the clock read afresh.
void deliver_fully_next() {
    delivery.countdown = 1;
    delivery.clock_skip = 0;
}

// The host time for a full delivery point: read, or the last one read while reads are due
// less often than full points.
int64_t full_point_host_time() {
    if (--delivery.clock_skip > 0) return delivery.host_cache;
    const int64_t host = core::host_ns();
    const int64_t since = host - delivery.host_cache;
    if (since < clock_read_low_ns) delivery.points_per_read = std::min(delivery.points_per_read * 2, max_full_points_per_read);
    else if (since > clock_read_high_ns) delivery.points_per_read = std::max(delivery.points_per_read / 2, 1);
    delivery.clock_skip = delivery.points_per_read;
    return host;
}

void transmit_devices() {
    scoped_set<bool> busy(delivery.servicing, true);
    delivery.tx_request = false;
    for (size_t i = 0; i < cpu().devices.size(); ++i)
        if (cpu().devices[i]->delivery_work) cpu().devices[i]->transmit();
}

void service_devices() {
    scoped_set<bool> busy(delivery.servicing, true);
    const int64_t now = now_cached();
    for (size_t i = 0; i < cpu().devices.size(); ++i)
        if (cpu().devices[i]->delivery_work) cpu().devices[i]->service(now);
    core::terminal->service();
}

void dispatch(bool clock_read) {
    int ticks = 0;
    // A device that re-raises its IRQ at once would otherwise hold the program here for
    // good; a bounded burst lets the foreground run on between bursts.
    for (int runs = 0; runs < handlers_per_delivery; ++runs) {
        if (clock_read && ticks < ticks_per_delivery && core::timer_raise_due(now_cached())) ++ticks;
        // With the machine powered off (its PIC gone) nothing is left to raise a request.
        if (!cpu().if_flag || !core::machine_built) break;
        const int irq = core::the_machine().pic.pending();
        if (irq < 0) break;
        core::the_machine().pic.acknowledge(irq);
        if (irq != 0) note_activity();
        regs r;
        scoped_set<int> depth(delivery.hw_depth, delivery.hw_depth + 1);
        core::call_handler(uint8_t(pic::vector_base + irq), r);
    }
    // Ctrl-Break reaches INT 23h in the foreground only, as DOS raises it between calls.
    if (delivery.break_request && cpu().if_flag && delivery.hw_depth == 0 && !delivery.in_break && core::take_break()) {
        scoped_set<bool> in(delivery.in_break, true);
        regs r;
        core::call_handler(0x23, r);
    }
}

uint8_t* bda_byte(uint16_t seg, uint16_t off) {
    const uint32_t linear = uint32_t(seg) * 16 + off;
    if (linear < bios_data::linear || linear >= bios_data::linear + cpu().bda.size()) return nullptr;
    return &cpu().bda[linear - bios_data::linear];
}

void bios_data_defaults(std::array<uint8_t, bios_data::size>& bda) {
    bda.fill(0);
    auto word = [&bda](uint16_t off, uint16_t v) {
        bda[off] = uint8_t(v);
        bda[off + 1] = uint8_t(v >> 8);
    };
    for (size_t i = 0; i < com::ports.size(); ++i) word(uint16_t(bios_data::com_bases + i * 2), com::ports[i].base);
    word(bios_data::equipment, bios_data::equipment_fitted);
    word(bios_data::memory_kb, 640);
    word(bios_data::kbd_head, bios_data::kbd_buffer);  // the keyboard buffer, empty
    word(bios_data::kbd_tail, bios_data::kbd_buffer);
    word(bios_data::kbd_start, bios_data::kbd_buffer);
    word(bios_data::kbd_end, bios_data::kbd_buffer_end);
    bda[bios_data::video_mode] = 3;
    word(bios_data::video_columns, 80);
    word(bios_data::video_page_bytes, 4096);
    word(bios_data::crtc_port, crtc::colour_index);
    bda[bios_data::video_last_row] = 24;
}

}  // namespace

namespace core {

cpu_device::cpu_device(io_device* pic_, io_device* pit_) : pic(pic_), pit(pit_) {
    vectors.fill(iret_only);
    decode_ports(*this);
    bios_data_defaults(bda);
}

}  // namespace core

namespace core {

void note_pic_request(bool deliverable) { delivery.pic_request = deliverable; }

void unplug_machine() {
    cpu().devices.clear();
    cpu().pic = cpu().pit = nullptr;
    cpu().port_owner.fill({});
}
void note_break_request(bool waiting) { delivery.break_request = waiting; }

uint8_t* bda() { return cpu().bda.data(); }
uint32_t bda_dword(uint16_t off) {
    return uint32_t(cpu().bda[off]) | uint32_t(cpu().bda[off + 1]) << 8 | uint32_t(cpu().bda[off + 2]) << 16 |
           uint32_t(cpu().bda[off + 3]) << 24;
}
void set_bda_dword(uint16_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) cpu().bda[off + i] = uint8_t(v >> (8 * i));
}

void reset_delivery() {
    delivery.hw_depth = 0;
    delivery.servicing = delivery.in_break = delivery.sleeping = false;
    delivery.last_service = INT64_MIN;
    deliver_fully_next();
    delivery.idle_polls = 0;
    delivery.settled = false;
    delivery.held_polls = 0;
    delivery.port_activity = false;
    delivery.seen_generation = 0;
    delivery.tx_request = delivery.tx_fresh = false;
}

void call_handler(uint8_t vector, regs& r) {
    scoped_set<bool> masked(cpu().if_flag, false);
    if (handler h = cpu().vectors[vector]) h(r);  // empty before the first power-on
}

int hardware_depth() { return delivery.hw_depth; }

int64_t device_wake(int64_t wake) {
    std::vector<pollfd> fds;
    for (size_t i = 0; i < cpu().devices.size(); ++i) cpu().devices[i]->idle_wait(fds, wake);
    return wake;
}

void idle_sleep(int64_t latest, bool batch) {
    // Written bytes leave before any sleep: the peer may be waiting for them.
    if (delivery.sleeping || delivery.servicing || delivery.hw_depth > 0 || delivery.tx_request) {
        if (delivery.tx_request) {
            delivery.tx_fresh = false;
            deliver_fully_next();
        }
        deliver();
        return;
    }
    scoped_set<bool> asleep(delivery.sleeping, true);
    // No machine on (a device on the bench): nothing to sleep for.
    if (!machine_built) {
        deliver();
        return;
    }
    if (cpu().if_flag && core::the_machine().pic.pending() >= 0) {
        deliver();
        return;
    }
    const int64_t now = now_ns();
    // Ticks left over from the last sleep are taken before any sleep: a sleep of no time
    // would cost the host a call for nothing.
    if (!core::the_machine().pic.busy(0) && next_tick_ns() <= now) {
        deliver_fully_next();
        deliver();
        return;
    }
    // A tick the PIC cannot take yet (masked, or the last one not acknowledged) is no
    // reason to wake early; look again a tick from now.
    const int64_t tick_period = tick_due_ns(1);
    int64_t wake = core::the_machine().pic.busy(0) ? now + tick_period : std::max(next_tick_ns(), now);
    if (delivery.batch_idle_ticks && batch) {
        tick_need need = console_headless() ? tick_need::batched : tick_need::soon;
        for (size_t i = 0; i < cpu().devices.size(); ++i) need = std::max(need, cpu().devices[i]->idle_ticks());
        if (need != tick_need::each)
            wake = std::max(wake, batched_tick_ns(need == tick_need::soon ? idle_tick_batch_watched : idle_tick_batch));
    }
    wake = std::min(wake, latest);
    std::vector<pollfd> fds;
    for (size_t i = 0; i < cpu().devices.size(); ++i) cpu().devices[i]->idle_wait(fds, wake);
    if (delivery.sleep) delivery.sleep(fds, wake);
    delivery.last_service = INT64_MIN;
    const uint64_t gen = screen().generation;
    deliver_fully_next();
    deliver();
    // The ticks of a batch are all due on waking; they are taken here, a few to a delivery
    // point as ever, instead of a round of the program's poll loop for every few, which
    // would only find nothing and poll again. Whatever else happens (a key, a line event,
    // a break, output from a tick, a tick left unacknowledged) hands back to the program.
    for (int64_t turns = 0; delivery.batch_idle_ticks && batch && turns < idle_tick_batch; ++turns) {
        if (!delivery.settled || delivery.port_activity || delivery.break_request || screen().generation != gen) break;
        if (!cpu().if_flag || core::the_machine().pic.busy(0) || next_tick_ns() > now_cached()) break;
        deliver_fully_next();
        deliver();
    }
}

}  // namespace core

namespace {

void deliver_fully();

// Inlined into every call of the machine: what most of them cost is this load and branch.
[[gnu::always_inline]] inline void delivery_point() {
    // A device at work (or the console drawing) is not interrupted by the machine.
    if (delivery.servicing) return;
    if (--delivery.countdown > 0) {
        if (delivery.pic_request | delivery.break_request) dispatch(false);
        return;
    }
    deliver_fully();
}

}  // namespace

// ---- CPU -------------------------------------------------------------------------------

namespace {

// A stepped clock moves at each of them, so there they stay delivery points.
[[gnu::always_inline]] inline void flag_point() {
    if (delivery.flag_points | delivery.pic_request | delivery.break_request || --delivery.flag_countdown == 0) {
        delivery.flag_countdown = flag_updates_per_point;
        delivery_point();
    }
}

}  // namespace

void cli() {
    flag_point();
    cpu().if_flag = false;
}

void sti() {
    cpu().if_flag = true;
    flag_point();
}

bool interrupts_enabled() {
    flag_point();
    return cpu().if_flag;
}

namespace {

// A service of the machine's own, run as its handler at the vector would run it.
void call_service(void (*service)(regs&), regs& r) {
    scoped_set<bool> masked(cpu().if_flag, false);
    service(r);
}

}  // namespace

void intr(uint8_t vector, regs& r) {
    delivery_point();
    // A display's two calls a byte: the character through a hook that would only hand it
    // on to DOS, and the look for a key while the BIOS has INT 16h. Each goes straight to
    // the service, after the same delivery point.
    const handler h = cpu().vectors[vector];
    if (vector == 0x21 && r.ah() == 0x02 && dos_output_passes(h, r.dl())) return call_service(dos_char_out, r);
    if (vector == 0x16 && r.ah() == 0x01 && h == core::bios_keyboard) return call_service(core::key_status, r);
    core::call_handler(vector, r);
}

handler get_vector(uint8_t n) { return cpu().vectors[n]; }
const handler* const vector_table = cpu().vectors.data();
void set_vector(uint8_t n, handler h) { cpu().vectors[n] = h ? h : iret_only; }

// ---- Ports -------------------------------------------------------------------------------

uint8_t inb(uint16_t port) {
    delivery_point();
    io_device* d = port_for(port).device;
    return d ? d->in(port) : 0x00;  // nothing on the bus reads as zero
}

void outb(uint16_t port, uint8_t value) {
    delivery_point();
    const core::cpu_device::port_entry e = port_for(port);
    if (!e.device) return;
    delivery.port_activity |= e.output;
    e.device->out(port, value);
}

void attach(io_device* d) {
    if (d && std::find(cpu().devices.begin(), cpu().devices.end(), d) == cpu().devices.end()) cpu().devices.push_back(d);
    decode_ports(cpu());
}

void detach(io_device* d) {
    std::erase(cpu().devices, d);
    decode_ports(cpu());
}

void request_transmit() { delivery.tx_request = delivery.tx_fresh = true; }

// ---- Memory ------------------------------------------------------------------------------

uint8_t peekb(uint16_t seg, uint16_t off) {
    delivery_point();
    const uint8_t* p = bda_byte(seg, off);
    return p ? *p : 0;
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    delivery_point();
    const uint8_t* lo = bda_byte(seg, off);
    const uint8_t* hi = bda_byte(seg, uint16_t(off + 1));
    return uint16_t((lo ? *lo : 0) | (hi ? *hi : 0) << 8);
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    delivery_point();
    if (uint8_t* p = bda_byte(seg, off)) *p = value;
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    delivery_point();
    if (uint8_t* p = bda_byte(seg, off)) *p = uint8_t(value);
    if (uint8_t* p = bda_byte(seg, uint16_t(off + 1))) *p = uint8_t(value >> 8);
}

// ---- Delivery points ---------------------------------------------------------------------

namespace {

// Clock, board, devices, signals and due ticks: every delivery point on a stepped clock,
// every clock_stride-th on the host (or the next after a sleep).
[[gnu::noinline]] void deliver_fully() {
    const bool stepped = delivery.step_ns != 0;
    delivery.countdown = stepped ? 1 : clock_stride;
    if (stepped) core::clock_set(now_ns() + delivery.step_ns);
    if (delivery.at_delivery) delivery.at_delivery();
    const int64_t host = stepped ? core::host_ns() : full_point_host_time();
    delivery.host_cache = host;
    delivery.now_cache = core::machine_ns_at(host);
    // Bytes move once the writer has paused for a stride: a handler filling the FIFO, or
    // a program between two handlers, is not cut short after a byte or two.
    if (delivery.tx_request) {
        if (delivery.tx_fresh) delivery.tx_fresh = false;
        else transmit_devices();
    }
    if (stepped || delivery.last_service == INT64_MIN || host - delivery.last_service >= host_service_ns) {
        delivery.last_service = host;
        service_devices();
    }
    if (take_signal_break()) raise_break();
    dispatch(true);
}

}  // namespace

void deliver() { delivery_point(); }

int64_t now_cached() { return delivery.step_ns ? now_ns() : delivery.now_cache; }

namespace core {
bool sleeping_for_key() { return delivery.key_wait; }
int64_t host_ns_cached() { return delivery.step_ns ? host_ns() : delivery.host_cache; }
}  // namespace core

void note_idle_poll() {
    // Output (to the screen or a device) since the last poll means the program is working
    // between polls, not waiting: sleeping then would slow it down.
    const uint64_t gen = screen().generation;
    const bool working = delivery.port_activity || gen != delivery.seen_generation;
    delivery.port_activity = false;
    delivery.seen_generation = gen;
    if (working) {
        note_activity();
        return;
    }
    if (!delivery.settled && ++delivery.idle_polls >= settle_polls) delivery.settled = true;
    if (delivery.settled) {
        scoped_set<bool> waiting(delivery.key_wait, true);
        core::idle_sleep();
    } else if (delivery.release_slice && delivery.released_at != delivery.last_service) {
        // Once per device service: nothing can arrive between two of them anyway. Without
        // it a door that has just echoed a key holds its CPU for the settle time, while
        // the caller's side, woken by the echo onto that same CPU, waits its turn.
        delivery.released_at = delivery.last_service;
        delivery.release_slice();
    }
}

void note_activity() {
    delivery.idle_polls = 0;
    delivery.settled = false;
    delivery.held_polls = 0;
}

void note_transmit_wait() {
    // With interrupts off nothing could end the wait but the program's own count: it spins.
    if (!cpu().if_flag || delivery.hw_depth > 0 || delivery.servicing || delivery.sleeping) return;
    // Drawing on the screen between two reads is work, not a wait.
    const uint64_t gen = screen().generation;
    if (gen != delivery.held_generation) {
        delivery.held_generation = gen;
        delivery.held_polls = 0;
    }
    if (++delivery.held_polls > held_spin_polls) core::idle_sleep(INT64_MAX, false);
}

void build_cpu(const board& b) {
    delivery.step_ns = b.step_ns;
    delivery.flag_points = b.step_ns != 0;
    delivery.at_delivery = b.at_delivery;
    delivery.batch_idle_ticks = b.batch_idle_ticks;
    delivery.sleep = b.sleep;
    delivery.release_slice = b.release_slice;
    cpu().~cpu_device();
    new (cpu_slot) core::cpu_device(&core::the_machine().pic, &core::the_machine().pit);
    core::reset_delivery();
}

}  // namespace pc
