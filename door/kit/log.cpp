// The door's own log: a line per call of session::log, into the file the sysop names.
#include <string>

#include "door/kit/kit.h"

namespace tolmec {

void session::log(std::string_view text) {
    const std::string line(text);
    pc::log_door_line(dos_now(), door_state.node, kit::door_name(), line.c_str());
}

}  // namespace tolmec
