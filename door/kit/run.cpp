// run(): a door program's life on its machine, from the host's options to the exit status.
#include <string>

#include "door/kit/kit.h"

namespace tolmec {

namespace {

// Starts a door program: run() stores the door's body here, builds the usage and help texts, and
// gives pc::run the program's details together with program(). That function receives only argc
// and argv, so the body reaches it through this variable, which has to be set before pc::run is
// called. program() then runs the session and ends the process with its status.
std::function<int(session&)> door_body;

int program(int argc, char** argv) {
    const int status = kit::open_run_close(argc, argv, door_body);
    // Nothing is returned after this call, so it has to be the one that ends the program.
    end_door(status);
}

}  // namespace

int run(int argc, char** argv, const door_info& info, std::function<int(session&)> door) {
    door_body = std::move(door);
    static std::string usage, help;
    usage = std::string("usage: ") + info.name + " [options] DROPFILE [PORT:hhhh:n]";
    help = usage + "\n" + (info.about && *info.about ? std::string(info.about) + "\n" : std::string()) +
           "\n"
           "Arguments:\n"
           "  DROPFILE            the drop file the BBS wrote for this call: PCBOARD.SYS,\n"
           "                      DOOR32.SYS, CALLINFO.BBS, or a DOOR.SYS-style line file\n"
           "  PORT:hhhh:n         the caller's UART by I/O address and IRQ\n"
           "\n"
           "Options, before the drop file: -h or --help, --version, and --com1= to --com4=,\n"
           "--console=, --log=, --door-log=, --last-screen=, --charset= and --page-length=,\n"
           "each standing for its TOLMEC_ setting (--door-log=FILE: TOLMEC_DOOR_LOG, the\n"
           "door's own log).\n"
           "\n"
           "Exit status: the door's own, or 1 when the drop file cannot be read or the\n"
           "session ended another way (lost carrier, timeout, time used up, the sysop).\n";
    static pc::program_info host;
    host = {info.name, info.version, usage.c_str(), help.c_str()};
    progname = info.name;
    // A kit door draws to the caller's whole screen: where the line tells no size (a
    // DOOR32.SYS socket), the terminal is asked.
    pc::ask_unknown_screen_sizes();
    return pc::run(host, argc, argv, program);
}

}  // namespace tolmec
