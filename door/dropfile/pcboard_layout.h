// Where each field stands in the 128-byte PCBOARD.SYS image, in its older and newer layout.
#pragma once

#include <cstdint>

namespace pcboard_layout {

constexpr int image_size = 128;  // both layouts reach byte 127

// Both layouts open with the same yes/no pairs ("-1" or " 0") and the sysop's flag letter.
constexpr int display = 0, printer = 2, pagebell = 4, callalarm = 6, sysop_next = 8;
constexpr uint8_t yes_bit = 0x01;  // the low bit of a pair's first character
// A file with only blanks here has no speed and no name in either layout.
constexpr int first_fields_from = 9, first_fields_to = 28;
constexpr int fullname_len = 25;

namespace newer {
constexpr int error_connection = 9, graphics = 11, netchat = 12;
constexpr uint8_t graphics_off_bit = 0x02;  // clear in 'Y', set in 'N' and '7'
constexpr int bps_open = 13, bps_open_len = 5, baud_rate = 18, baud_rate_len = 5;
constexpr int user_record = 23, firstname = 25, firstname_len = 15, password = 40, password_len = 12;
constexpr int time_on = 52, prev_used = 54, time_logged = 56, time_logged_len = 5, time_limit = 61;
constexpr int dload_limit = 63, current_conf = 65, time_added = 76, time_credit = 78;
constexpr int language = 80, language_len = 4, fullname = 84, min_left = 109, node = 111;
constexpr int event_time = 112, event_time_len = 5, event_active = 117, event_slide = 119;
// The colon of the event time tells the layouts apart: the older one has none there.
constexpr int marker = 114;
constexpr uint8_t marker_char = ':';
constexpr int mem_msg = 121, mem_msg_len = 4, aport = 125;
}  // namespace newer

namespace older {
constexpr int baud_rate = 10, baud_rate_len = 4, fullname = 14, firstname = 41, firstname_len = 15;
constexpr int graphics = 56, password = 58, password_len = 12, user_record = 70;
constexpr int time_on = 72, time_limit = 76;  // seconds, BASIC reals
constexpr int time_logged = 84, time_logged_len = 5, current_conf = 89, time_added = 109, time_credit = 119;
constexpr int language = 121, language_len = 4, error_connection = 125, netchat = 127;
}  // namespace older

}  // namespace pcboard_layout
