// Offsets from a UART's base address and the register bits, as the 8250/16550A data sheets name them.
#pragma once

#include <cstdint>

namespace uart {
constexpr uint16_t rbr = 0, thr = 0, dll = 0, ier = 1, dlm = 1, iir = 2, fcr = 2, lcr = 3, mcr = 4, lsr = 5, msr = 6, scr = 7;

constexpr uint8_t ier_erbfi = 0x01, ier_etbei = 0x02, ier_elsi = 0x04, ier_edssi = 0x08;
constexpr uint8_t ier_bits = ier_erbfi | ier_etbei | ier_elsi | ier_edssi;  // the rest read 0

constexpr uint8_t iir_no_int = 0x01, iir_id_mask = 0x0E;
// Bits 1 and 2 only, as an 8250 has them: the 16550A's time-out then reads as received data.
constexpr uint8_t iir_id_8250_mask = 0x06;
constexpr uint8_t iir_msr = 0x00, iir_thre = 0x02, iir_rda = 0x04, iir_rls = 0x06, iir_timeout = 0x0C;
constexpr uint8_t iir_fifo_on = 0xC0;
constexpr uint8_t iir_fifo_bit7 = 0x80;  // set by any 16550 with its FIFOs on; bit 6 as well only by the A

constexpr uint8_t fcr_enable = 0x01, fcr_clear_rx = 0x02, fcr_clear_tx = 0x04, fcr_trigger_14 = 0xC0;

constexpr uint8_t lcr_dlab = 0x80;

constexpr uint8_t mcr_dtr = 0x01, mcr_rts = 0x02, mcr_out1 = 0x04, mcr_out2 = 0x08, mcr_loop = 0x10;
constexpr uint8_t mcr_bits = mcr_dtr | mcr_rts | mcr_out1 | mcr_out2 | mcr_loop;  // the rest read 0

constexpr uint8_t lsr_data_ready = 0x01, lsr_overrun = 0x02, lsr_parity = 0x04, lsr_framing = 0x08,
                  lsr_break = 0x10, lsr_thre = 0x20, lsr_temt = 0x40, lsr_fifo_error = 0x80;

constexpr uint8_t msr_dcts = 0x01, msr_ddsr = 0x02, msr_teri = 0x04, msr_ddcd = 0x08,
                  msr_cts = 0x10, msr_dsr = 0x20, msr_ri = 0x40, msr_dcd = 0x80;
}  // namespace uart

