// The PORT option: the input is split at its first NUL into the two argument texts.
#include <string>

#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    fuzz::new_door();
    std::string all(reinterpret_cast<const char*>(data), size);
    size_t cut = all.find('\0');
    std::string first = all.substr(0, cut);
    std::string second = cut == std::string::npos ? std::string() : all.substr(cut + 1);
    second = second.substr(0, second.find('\0'));
    port_choice chosen{};
    if (parse_port_option(first.c_str(), cut == std::string::npos ? nullptr : second.c_str(), chosen) == 1 &&
        chosen.given) {
        use_port(chosen);
        if (uart_vector < 8 || uart_vector > 15) __builtin_trap();  // IRQ 0-7 only
        if (pic_mask == 0) __builtin_trap();
    }
    port_override = 0;
    return 0;
}
