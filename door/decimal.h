// The toolkit's one integer-to-decimal conversion, for escape sequences, the status rows,
// the time display and the node number.
#pragma once

#include <cstdint>

// Writes `value` in decimal, a '-' first when negative, then a NUL; returns the NUL, so
// the caller can go on writing there. Twelve bytes hold any value.
char* put_decimal(char* out, int32_t value);
