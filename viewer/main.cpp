// tolmec1p and tolmec1d: one source, built twice (TOLMEC_OPEN_ARGS says how many
// command-line arguments reach open_door).
#include "pc/pc.h"
#include "viewer/viewer.h"

#ifndef TOLMEC_OPEN_ARGS
#define TOLMEC_OPEN_ARGS 2
#endif

static int program(int argc, char** argv) { return tolmec_main(argc, argv, TOLMEC_OPEN_ARGS); }

int main(int argc, char** argv) { return pc::run(argc, argv, program); }
