// The COM board: the four UARTs at COM1-COM4, built with the machine's power-on and taken
// down at its power-off (com_board.cpp).
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "pc/serial/line.h"
#include "pc/serial/uart.h"

namespace pc {

class com_board {
public:
    // Each port's UART as `line` says and its line opened at the port's first access;
    // attached to the bus.
    explicit com_board(line_opener (*line)(int com, uart_kind& kind));
    // Lines closed and ttys restored, the IRQ lines it held let down.
    ~com_board();
    com_board(const com_board&) = delete;
    com_board& operator=(const com_board&) = delete;

    std::array<std::unique_ptr<uart_port>, 4> ports;
    // Lines the program named for ports whose TOLMEC_COMn is unset (set_com_line).
    std::array<std::optional<line_setting>, 4> named_lines;

    // COM1/COM3 and COM2/COM4 share a line: the PIC sees the two outputs ORed.
    void irq_changed(int irq);

private:
    std::array<bool, 16> irq_levels_{};
};

uart_port* installed_uart(int com);  // COM1-COM4 while powered on, else null

}  // namespace pc
