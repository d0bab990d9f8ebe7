// The colour adapter in text mode 3: page 0 and the window hook the program declared, a
// device whose constructor is its reset; power on builds it afresh (video.cpp).
#pragma once

#include <new>

#include "pc/machine.h"

namespace pc {

// A blank page with the cursor home. Its counters go on from `before`'s, since they only
// ever rise: whoever watches them misses no change.
inline text_page blank_page_after(const text_page& before) {
    text_page p;
    p.generation = before.generation + 1;
    p.bells = before.bells;
    return p;
}

struct video_adapter {
    // A blank page and no hook declared.
    explicit video_adapter(const text_page& before) : page(blank_page_after(before)) {}
    video_adapter(const video_adapter&) = delete;
    video_adapter& operator=(const video_adapter&) = delete;

    text_page page;
    window_hook declared{};
    bool declared_on_bios = false;  // ... and what it hands on to is the BIOS here
};

}  // namespace pc
