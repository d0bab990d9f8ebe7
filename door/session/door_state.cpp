// The one door state of the program: every toolkit part and the application share it.
#include "door/door.h"

door_state_t door_state;
