// The library's own version, for doors that ask at run time.
#include "tolmec/version.hpp"

const char* tolmec::kit_version() { return TOLMEC_KIT_VERSION; }
