// put_decimal: the one conversion behind cursor sequences, the status rows, the time
// display and the node number, including the signs and extremes they never all handled.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "door/decimal.h"

namespace {

struct decimal_case {
    int32_t value;
    const char* text;
};

TEST(Decimal, TableOfValues) {
    const decimal_case cases[] = {
        {0, "0"},         {7, "7"},         {10, "10"},
        {80, "80"},       {255, "255"},     {32767, "32767"},
        {-1, "-1"},       {-10, "-10"},     {-32768, "-32768"},
        {INT32_MAX, "2147483647"},          {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        char* end = put_decimal(out, c.value);
        EXPECT_STREQ(out, c.text) << c.value;
        EXPECT_EQ(end, out + std::strlen(c.text)) << c.value;  // the NUL, to write on from
    }
}

}  // namespace
