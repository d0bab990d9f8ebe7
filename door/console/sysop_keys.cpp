// The sysop's function keys, the DOS shell and the tick switch for debugging.
#include "door/console/console.h"
#include "door/dropfile/pcboard_layout.h"

int (*sysop_key_hook)(uint16_t key) = nullptr;

namespace {

constexpr uint8_t f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f7 = 0x41, f8 = 0x42, f9 = 0x43;
constexpr uint8_t alt_h = 0x23, alt_x = 0x2D, alt_n = 0x31;

void set_tick_suspended(flag value) {
    irq_off held;
    tick_suspended = value;
}

void sysop_shell() {
    newline();
    s_puts("Sysop has exited to DOS, please standby ...");
    const shell_state noted = shell_prepare();
    // A null command gives the interactive command processor: COMSPEC's, and where
    // that is not set, the machine falls back to SHELL and then /bin/sh.
    pc::system(nullptr);
    shell_restore(noted);
    s_putv("Sysop has returned. Thanks for waiting, ", door_state.firstname, nullptr);
    s_putc('.');
    newline();
}

void toggle_display() {
    door_state.display = toggle_pcbsys_flag(door_state.display, pcboard_layout::display);
    if (!door_state.display) {
        clear_screen();
        return;
    }
    set_r_c(1, 1);
    local_puts("<Screen Display On>");
    status_clear();
    status_refresh();
}

void toggle_and_show(flag& which, int offset) {
    which = toggle_pcbsys_flag(which, offset);
    status_refresh();
}

}  // namespace

// The caller is told before the shell starts, not after it: while the shell runs the
// machine stands still, and so would the queue. A caller holding output with Ctrl-S
// keeps the sysop waiting no longer than this.
constexpr uint32_t shell_drain_ms = 2000;

shell_state shell_prepare() {
    newline();
    drain_output_within(shell_drain_ms);
    set_tick_suspended(1);
    open_full_window();
    return shell_state{pc::getenv("COMSPEC"), get_local_attr()};
}

void shell_restore(const shell_state& noted) {
    set_local_attr(noted.attr);
    {
        irq_off held;
        tick_suspended = 0;
        restore_fifo();
    }
    status_clear();
    status_refresh();
    newline();
}

int16_t toggle_pcbsys_flag(int16_t value, int offset) {
    const int16_t now = value == 0 ? 1 : 0;
    // A line-oriented drop file is never written back and its image is raw text;
    // only a PCBOARD.SYS image carries the yes/no pairs.
    if (door_state.drop_file_image && !door_state.text_drop_file) {
        door_state.drop_file_image[offset] = now ? '-' : ' ';
        door_state.drop_file_image[offset + 1] = now ? '1' : '0';
    }
    return now;
}

int sysop_key(uint16_t key) {
    if (key & 0x00FF) return 0;  // an ordinary key, not an extended one
    switch (key >> 8) {
    case f5:
        sysop_shell();
        return 1;
    case f8:
        door_state.sysop_return = 1;
        door_state.DUMP_USER = 1;
        return 1;
    case f9:
        toggle_display();
        return 1;
    case alt_h:
        status_next();
        return 1;
    default:
        break;
    }
    // The BBS reads these back only from PCBOARD.SYS; after a line file they mean nothing.
    if (door_state.WILDCAT || door_state.GAP) return sysop_key_hook ? sysop_key_hook(key) : 0;
    switch (key >> 8) {
    case alt_x:
        status_flag_toggle(sysop_flag_x);
        return 1;
    case alt_n:
        status_flag_toggle(sysop_flag_n);
        return 1;
    case f3:
        toggle_and_show(door_state.printer, pcboard_layout::printer);
        return 1;
    case f4:
        toggle_and_show(door_state.pagebell, pcboard_layout::pagebell);
        return 1;
    case f7:
        toggle_and_show(door_state.callalarm, pcboard_layout::callalarm);
        return 1;
    default:
        return sysop_key_hook ? sysop_key_hook(key) : 0;
    }
}

int dos_shell(const char* command) {
    const shell_state noted = shell_prepare();
    const int result = pc::system(command);
    shell_restore(noted);
    return result;
}

void debug_on() { set_tick_suspended(1); }

void debug_off() { set_tick_suspended(0); }
