// The list viewer: entry, menu, searches and displays.
#pragma once

// The program behind main: `open_args` is how many command-line arguments go to open_door (2 or 1).
int tolmec_main(int argc, char** argv, int open_args);
