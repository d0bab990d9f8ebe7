// The host of a program's process (host.cpp): its board, which pc::run powers on: the
// host's clock and settings, its signals, the sysop's terminal, the lines TOLMEC_COMn sets,
// and the sleep of a waiting machine in ppoll().
#pragma once

#include "pc/machine.h"

namespace pc {

extern const board host_board;

}  // namespace pc
