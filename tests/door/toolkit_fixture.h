// Where every door test starts: a powered test machine and the toolkit as a fresh process has it.
#pragma once

#include "door/internal.h"
#include "pc/test/test_machine.h"

namespace door_test {

// The toolkit's own reset, so no fixture keeps a list of globals of its own.
inline void power_on_fresh(const pc::test::options& o = {}) {
    pc::test::power_on(o);
    reset_toolkit();
}

}  // namespace door_test
