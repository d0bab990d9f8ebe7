// The COM board: the UARTs fitted at COM1-COM4 (com_board.cpp).
#pragma once

#include "pc/serial/uart.h"

namespace pc {

uart_port* installed_uart(int com);  // COM1-COM4 while powered on, else null

}  // namespace pc
