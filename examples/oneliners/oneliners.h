// The wall's door body, apart from main, so the program and its tests run the same one.
#pragma once

#include <tolmec/door.hpp>

// Shows the wall, offers to add a line, and says goodbye: the door's exit status.
int oneliners(tolmec::session& door);
