// The modem as a device: the PORT:hhhh:n option, the polled command writer, and
// taking the modem off hook after a lost carrier.
#include "door/serial/port.h"
#include "door/serial/serial_internal.h"

namespace {

constexpr const char* port_usage = "Error in \"PORT\" usage: PORT:03F8:4\n";

int usage_error() {
    pc::printf("%s", port_usage);
    return 0;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// text is upper-cased, at most 15 characters; at points at "PORT" inside it.
int read_port_option(char* text, char* at, port_choice& chosen) {
    // The IRQ field follows the text's second colon, wherever the colons stand.
    int colons = 0;
    char* irq_text = nullptr;
    for (char* p = text; *p; ++p)
        if (*p == ':' && ++colons == 2) irq_text = p + 1;
    if (colons != 2 || at[4] != ':') return usage_error();
    for (char* p = text; *p; ++p)
        if (*p == ':') *p = '\0';

    // Address: hexadecimal, of which the first four digits count. An empty field or
    // one with other characters would quietly name a port nobody meant.
    const char* address = at + 5;
    if (!*address) return usage_error();
    uint16_t base = 0;
    int used = 0;
    for (const char* p = address; *p; ++p) {
        if (!is_hex_digit(*p)) return usage_error();
        if (used++ < 4) base = uint16_t(base * 16 + (*p > '9' ? *p - 0x37 : *p - '0'));
    }

    // IRQ: up to two decimal digits after the second colon. Only the primary 8259's
    // IRQs 2-7 can serve a UART here: 8 and up sit on the second controller, 0 and 1
    // are the timer and keyboard the door itself relies on, and no digits at all
    // would silently mean the timer.
    if (!(*irq_text >= '0' && *irq_text <= '9')) return usage_error();
    int irq = 0;
    for (int i = 0; i < 2 && irq_text[i] >= '0' && irq_text[i] <= '9'; ++i) irq = irq * 10 + (irq_text[i] - '0');
    if (irq < 2 || irq > 7) return usage_error();

    chosen = {1, base, uint8_t(irq)};
    return 1;
}

}  // namespace

int parse_port_option(const char* first, const char* second, port_choice& chosen) {
    const char* args[2] = {first, second};
    for (const char* arg : args) {
        if (!arg) continue;
        char text[16] = {};
        for (int i = 0; i < 15 && arg[i]; ++i) {
            const char c = arg[i];
            text[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
        for (char* p = text; p[0] && p[1] && p[2] && p[3]; ++p)
            if (p[0] == 'P' && p[1] == 'O' && p[2] == 'R' && p[3] == 'T') return read_port_option(text, p, chosen);
    }
    return 1;
}

// The host's own word that the caller is gone (the BBS's hang-up signal, end of file on its
// socket, a pty hung up) needs no ten samples: those are for a modem, whose DCD may dip.
bool host_says_gone() { return port_open && pc::line_gone(uart_base); }

int transmit_modem(const char* text) {
    for (const char* p = text;;) {
        if (wait_thr_empty()) return 1;
        if (!*p) return 0;
        if (door_state.kbd_timed_out) return 0;
        // The handler may have filled the register since the wait saw it empty: wait again.
        if (put_thr_if_empty(uint8_t(*p))) ++p;
    }
}

// Two seconds without DTR make the modem hang up; ATH1 then takes it off hook, so the
// line stays busy until the BBS takes over again. A line the host says is gone has no
// modem to wait for: dropping DTR lets it go, and the BBS gets it back at once.
void force_offhook() {
    if (!port_open) return;
    lower_dtr();
    if (host_says_gone()) return;
    ck_wait(2);
    raise_dtr();
    ck_wait(1);
    transmit_modem("ATH1\r");
}
