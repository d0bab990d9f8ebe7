// The interrupt vectors the door takes over and gives back: the handlers it found, kept to hand
// requests on to and to put back at close. Which handlers of ours go where is sio_open's.
#include "door/serial/vectors.h"

#include "door/irq_off.h"

pc::handler saved_vector_08 = nullptr;
pc::handler saved_vector_10 = nullptr;
pc::handler saved_vector_21 = nullptr;
pc::handler saved_vector_23 = nullptr;

namespace {

pc::handler saved_uart_handler = nullptr;

}  // namespace

pc::handler dos_get_vector(uint8_t vector) {
    pc::regs r;
    r.set_ah(0x35);
    r.set_al(vector);
    pc::intr(0x21, r);
    return r.fn;
}

void dos_set_vector(uint8_t vector, pc::handler h) {
    pc::regs r;
    r.set_ah(0x25);
    r.set_al(vector);
    r.fn = h;
    pc::intr(0x21, r);
}

void save_vectors() {
    saved_vector_08 = dos_get_vector(0x08);
    saved_vector_10 = dos_get_vector(0x10);
    saved_vector_21 = dos_get_vector(0x21);
    saved_vector_23 = dos_get_vector(0x23);
}

void give_back_vectors() {
    // DOS first, so the rest goes straight to it rather than through dos_hook.
    dos_set_vector(0x21, saved_vector_21);
    {
        irq_off guard;
        dos_set_vector(0x08, saved_vector_08);
    }
    dos_set_vector(0x10, saved_vector_10);
    dos_set_vector(0x23, saved_vector_23);
}

void take_uart_vector(pc::handler isr) {
    saved_uart_handler = dos_get_vector(uart_vector);
    dos_set_vector(uart_vector, isr);
}

void give_back_uart_vector() { dos_set_vector(uart_vector, saved_uart_handler); }

void forget_vectors() {
    saved_vector_08 = saved_vector_10 = saved_vector_21 = saved_vector_23 = nullptr;
    saved_uart_handler = nullptr;
    pc::declare_window_hook({});  // what the video hook handed on to is gone
    pc::declare_dos_output_hook({});
}
