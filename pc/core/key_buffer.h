// The BIOS keyboard's 16-key buffer and its Ctrl-Break flag, one device of the machine;
// built empty, which is its reset. INT 16h and the key decoding are keyboard.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class key_buffer {
public:
    static constexpr size_t keys = 16;
    key_buffer();  // empty, and no break waiting: tells the CPU so

    size_t count() const { return count_; }
    uint16_t front() const { return ring_[head_]; }  // count() > 0
    bool push(uint16_t key) {
        if (count_ == keys) return false;
        ring_[(head_ + count_) % keys] = key;
        ++count_;
        return true;
    }
    bool pop(uint16_t& key) {
        if (count_ == 0) return false;
        key = ring_[head_];
        head_ = (head_ + 1) % keys;
        --count_;
        return true;
    }
    void raise_break();  // Ctrl-Break: INT 23h at the next delivery point
    bool take_break();   // one was waiting, and is taken now

private:
    std::array<uint16_t, keys> ring_{};
    size_t head_ = 0, count_ = 0;
    bool break_pending_ = false;
};

}  // namespace pc
