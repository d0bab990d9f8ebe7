// Weak placeholders so everything links while parts of the virtual PC are missing.
// Each real definition in pc/ replaces its placeholder; this file goes away once pc/ is complete.
#include <cstdlib>

#include "pc/machine.h"
#include "pc/test_machine.h"

// Stands in for the machine and test-machine functions declared in the two headers, so that code
// calling them links and runs with almost nothing behind it. Input looks absent: ports read 0xFF,
// memory reads 0, files do not open and no keys arrive, while output is dropped. Little here does
// real work: exit and run pass control on, and screen hands out a page. Because the definitions
// are weak, an ordinary definition of the same function wins at link time; a different parameter
// list makes it another function, and the placeholder stays in use.
#define WEAK __attribute__((weak))

namespace pc {
WEAK void cli() {}
WEAK void sti() {}
WEAK bool interrupts_enabled() { return false; }
WEAK void intr(uint8_t, regs&) {}
// All bits set, so a line-status read shows both lsr_data_ready (0x01) and lsr_thre (0x20).
WEAK uint8_t inb(uint16_t) { return 0xFF; }
WEAK void outb(uint16_t, uint8_t) {}
WEAK uint8_t peekb(uint16_t, uint16_t) { return 0; }
WEAK uint16_t peekw(uint16_t, uint16_t) { return 0; }
WEAK void pokeb(uint16_t, uint16_t, uint8_t) {}
WEAK void pokew(uint16_t, uint16_t, uint16_t) {}
WEAK stream* fopen(const char*, const char*) { return nullptr; }
WEAK char* fgets(char*, int, stream*) { return nullptr; }
WEAK int fclose(stream*) { return 0; }
WEAK int printf(const char*, ...) { return 0; }
WEAK int puts_stdout(const char*) { return 0; }
WEAK const char* getenv(const char*) { return nullptr; }
WEAK int system(const char*) { return -1; }
// The std:: qualifier matters: a plain exit here would find pc::exit and call itself without end.
WEAK void exit(int status) { std::exit(status); }
WEAK int run(int argc, char** argv, int (*program)(int, char**)) { return program(argc, argv); }

// Time stands still, so a loop that waits for this clock to advance does not end.
WEAK int64_t now_ns() { return 0; }
WEAK wall_time wall_clock() { return {2026, 12, 22, 12, 0, 0, 0, 2}; }
WEAK handler get_vector(uint8_t) { return nullptr; }
WEAK void set_vector(uint8_t, handler) {}
WEAK void set_irq_line(int, bool) {}
WEAK void attach(io_device*) {}
WEAK void detach(io_device*) {}
WEAK void deliver() {}
WEAK void note_idle_poll() {}
WEAK void note_activity() {}
// One static page serves every call, so what a caller writes stays there; reset_screen above does
// not clear it.
WEAK text_page& screen() { static text_page p; return p; }
WEAK void reset_screen() {}
WEAK void console_write(uint8_t) {}
WEAK void reset_console() {}
// False means the key was not taken; a caller such as feed_script then keeps it queued.
WEAK bool push_key(uint16_t) { return false; }
WEAK void raise_break() {}
WEAK bool console_headless() { return true; }
WEAK void console_suspend() {}
WEAK void console_resume() {}
WEAK void report(const std::string&) {}
WEAK void install_cpu() {}
WEAK void install_pic() {}
WEAK void install_timer() {}
WEAK void install_keyboard() {}
WEAK void install_video() {}
WEAK void install_dos() {}
WEAK void install_uarts() {}
WEAK void remove_uarts() {}
WEAK void shutdown_console() {}
}  // namespace pc

namespace pc::test {
WEAK void power_on(const options&) {}
WEAK void power_off() {}
WEAK void advance_ms(int64_t) {}
WEAK int64_t ticks() { return 0; }
WEAK void type(const std::string&) {}
WEAK void type_key(uint8_t, uint8_t) {}
WEAK void type_break() {}
WEAK size_t keys_pending() { return 0; }
WEAK void on_idle(std::function<bool()>) {}
WEAK cell at(int, int) { return {}; }
// Full width even when blank, so callers may take substrings of an 80-column row.
WEAK std::string row_text(int) { return std::string(80, ' '); }
WEAK int cursor_row() { return 0; }
WEAK int cursor_col() { return 0; }
WEAK std::string temp_dir() { return "."; }
}  // namespace pc::test

namespace pc {
WEAK bool host_hangup() { return false; }
WEAK bool stdio_is_line() { return false; }
}  // namespace pc
