// The kit's formatter against std::format's field syntax, and what it does with mistakes.
#include <gtest/gtest.h>

#include "tolmec/format.hpp"

TEST(KitFormat, FieldsTakeTheirArgumentsWithFillAlignWidthAndType) {
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {tolmec::format("{} and {}", 1, "two"), "1 and two"},
        {tolmec::format("{1}{0}{1}", 'a', 'b'), "bab"},
        {tolmec::format("[{:5}]", 42), "[   42]"},
        {tolmec::format("[{:5}]", "ab"), "[ab   ]"},
        {tolmec::format("[{:<5}]", 42), "[42   ]"},
        {tolmec::format("[{:*^7}]", "mid"), "[**mid**]"},
        {tolmec::format("[{:05}]", -42), "[-0042]"},
        {tolmec::format("{:x} {:X} {:o} {:b}", 255, 255u, 8, 5), "ff FF 10 101"},
        {tolmec::format("{:c}{}", 65, true), "Atrue"},
        {tolmec::format("{}", int64_t(-9223372036854775807 - 1)), "-9223372036854775808"},
        {tolmec::format("{{{}}}", 7), "{7}"},
        {tolmec::format("[{:2}]", "longer"), "[longer]"},
        {tolmec::format("{}", std::string("\xC4\xC4")), "\xC4\xC4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A wrong field shows as it was written: the door goes on, and the mistake is on screen.
TEST(KitFormat, AFieldItCannotFillIsWrittenAsItStands) {
    const struct {
        std::string got;
        const char* want;
    } cases[] = {
        {tolmec::format("{} {}", 1), "1 {}"},
        {tolmec::format("{:d}", "text"), "{:d}"},
        {tolmec::format("{:q}", 3), "{:q}"},
        {tolmec::format("{9}", 3), "{9}"},
        {tolmec::format("open { brace", 3), "open { brace"},
        {tolmec::format("{:99999}", 3), "{:99999}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}
