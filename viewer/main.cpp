// tolmec1p and tolmec1d: one source, built twice (TOLMEC_OPEN_ARGS says how many
// command-line arguments reach open_door), and the usage each tells about itself.
#include "pc/pc.h"
#include "viewer/viewer.h"

#ifndef TOLMEC_OPEN_ARGS
// A build that defines nothing gets tolmec1p, with two arguments passed on. The guard lets a value
// from the compiler's command line stand, so both programs come from this source unchanged. A bare
// -DTOLMEC_OPEN_ARGS counts as 1 and so builds tolmec1d.
#define TOLMEC_OPEN_ARGS 2
#endif

#if TOLMEC_OPEN_ARGS >= 2
// Has to stay a string literal: the help text joins it to its neighbours at compile time, as in
// "See " PROGRAM "(1).\n", which a variable could not do.
#define PROGRAM "tolmec1p"
// Carries no line feed of its own, because it serves twice: alone as usage_line, and as the first
// row of the help, which adds the "\n" itself.
#define USAGE_LINE "usage: tolmec1p [options] DROPFILE [PORT:hhhh:n]"
// Slots into the help straight after the DROPFILE rows, so it must end in a line feed. Its
// descriptions start after 22 characters, like those of DROPFILE, to keep the column straight.
#define PORT_ARGUMENT                                                                \
    "  PORT:hhhh:n         the caller's UART by I/O address and IRQ, as PORT:02F8:3,\n" \
    "                      in place of the drop file's COM port\n"
#else
// Every value below 2 lands here, 0 as well as 1. The branch settles only the texts; the number
// itself still goes to tolmec_main as it is.
#define PROGRAM "tolmec1d"
#define USAGE_LINE "usage: tolmec1d [options] DROPFILE"
// Must be defined in this branch too, since the help below names it whichever program is built.
#define PORT_ARGUMENT ""
#endif

namespace {

// The version stands here twice, in .version and in the help's "Tolmec Door 1.1", so change both
// together. The help is one long literal made of adjacent pieces: a comma between two of them
// would end the field early. The designated fields have to keep the order in which
// pc::program_info declares them.
const pc::program_info info = {
    .name = PROGRAM,
    .version = "1.1",
    .usage_line = USAGE_LINE,
    .help = USAGE_LINE "\n"
            "Tolmec Door 1.1: a BBS door for browsing a list of bulletin-board systems.\n"
            "\n"
            "Arguments:\n"
            "  DROPFILE            the drop file the BBS wrote for this call; its name\n"
            "                      tells its kind:\n"
            "                        PCBOARD.SYS   PCBoard's, written back at the end\n"
            "                        CALLINFO.BBS  Wildcat's\n"
            "                        DOOR32.SYS    DOOR32's, naming the caller's line\n"
            "                        DOOR.SYS      any other name: a GAP line file\n"
            "                      a line file need only be readable; PCBOARD.SYS must\n"
            "                      be writable too\n" PORT_ARGUMENT
            "\n"
            "Options, before the drop file; each stands for its setting and wins over it:\n"
            "  -h, --help          this help\n"
            "  --version           the program's name and version\n"
            "  --com1=SETTING      TOLMEC_COM1; --com2= to --com4= likewise\n"
            "  --console=SETTING   TOLMEC_CONSOLE\n"
            "  --log=PATH          TOLMEC_LOG\n"
            "  --last-screen=PATH  TOLMEC_LAST_SCREEN\n"
            "  --charset=SET       TOLMEC_CHARSET\n"
            "  --page-length=N     TOLMEC_PAGE_LENGTH\n"
            "\n"
            "Settings, from the environment (set but empty counts as unset):\n"
            "  TOLMEC_COM1, TOLMEC_COM2, TOLMEC_COM3, TOLMEC_COM4\n"
            "                      what stands behind COM1 to COM4: a tty path, fd:N,\n"
            "                      stdio, tcp:HOST:PORT, listen:[HOST:]PORT or unix:PATH,\n"
            "                      then options: ,telnet ,telnet=negotiated ,bps=N\n"
            "                      ,uart=16550a|16550|16450|8250 ,charset=cp437|utf8|auto\n"
            "                      ,size=line|auto|ask (ask the terminal its screen size:\n"
            "                      auto when the line tells none, ask over a pty that\n"
            "                      lies; default: line, never ask)\n"
            "                      (default: /dev/ttyS0 to /dev/ttyS3)\n"
            "  TOLMEC_CHARSET      the caller's character set, cp437, utf8 or auto (in\n"
            "                      any case; UTF-8 too), on a line with no ,charset=\n"
            "                      of its own, a DOOR32.SYS handle too (default: cp437)\n"
            "  TOLMEC_CONSOLE      the sysop's screen: none or a tty path (default: the\n"
            "                      terminal of standard output, when it is one and not\n"
            "                      the caller's line)\n"
            "  TOLMEC_LAST_SCREEN=PATH\n"
            "                      the last screen, written there at the end (default:\n"
            "                      nowhere but the sysop's terminal)\n"
            "  TOLMEC_CLOCK_RATE   how fast the door's clock runs, such as 60 (default 1)\n"
            "  TOLMEC_CLOCK_START  the door's start, YYYY-MM-DDTHH:MM:SS (default: the\n"
            "                      host's local time)\n"
            "  TOLMEC_LOG=PATH     appends one line per call (default: no log)\n"
            "  TOLMEC_PAGE_LENGTH  lines a page, 0-255 (0: no pauses), whatever the drop\n"
            "                      file and the caller's screen say (default: the drop\n"
            "                      file's, cut to what fits the caller's screen)\n"
            "\n"
            "Exit status:\n"
            "  0  the caller left with X; --help and --version\n"
            "  1  anything else: no drop file, or one that cannot be read; one that\n"
            "     makes the call local with no console to show it; a bad PORT\n"
            "     option, option, character set or clock setting; a line or console\n"
            "     that names no descriptor passed, or a file no line or screen can be;\n"
            "     memory ran out; or the session ended another way (lost carrier,\n"
            "     keyboard timeout, time used up, the sysop's F8, Ctrl-Break or a\n"
            "     signal)\n"
            "\n"
            "See " PROGRAM "(1).\n",
};

// Binds the build's argument count, so that pc::run can be given a function of argc and argv alone
// while tolmec_main still learns which of the two programs it is running as.
int program(int argc, char** argv) { return tolmec_main(argc, argv, TOLMEC_OPEN_ARGS); }

}  // namespace

// Whatever pc::run returns becomes the process's exit status, which the help promises to callers
// as 0 or 1. The info object has static storage, so it outlives the whole run.
int main(int argc, char** argv) { return pc::run(info, argc, argv, program); }
