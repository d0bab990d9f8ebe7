// The machine clock: virtual nanoseconds since power-on, and the wall clock built on it.
// The host board's clock scales the host's monotonic clock by TOLMEC_CLOCK_RATE; a
// stepped clock stands still until its board moves it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pc/core/core_internal.h"

namespace pc {

namespace {

struct clock_state {
    bool stepped = true;
    double rate = 1.0;
    int64_t host_zero = 0;     // monotonic host ns at power-on
    int64_t stepped_now = 0;   // the stepped clock's time
    core::civil_time start{};  // virtual local time at power-on
    int64_t start_sec = 0;     // the same, in seconds since 1970-01-01
    // A waiting door asks for the time at every poll: the calendar is worked out once a
    // second, for the second last asked about.
    int64_t worked_sec = INT64_MIN;
    wall_time worked{};
};
clock_state clk;

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

int64_t seconds_since_epoch(const core::civil_time& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Fixed-width decimal field; false unless every character is a digit.
bool digits(const char* p, int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

}  // namespace

namespace core {

std::optional<double> parse_clock_rate(const char* text) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return std::nullopt;
    // Beyond this the nanosecond count would overflow within days of running.
    if (v > 10000) return std::nullopt;
    return v;
}

std::optional<civil_time> parse_clock_start(const char* text) {
    if (!text || std::strlen(text) != 19) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    civil_time t;
    if (!digits(text, 4, t.year) || !digits(text + 5, 2, t.month) || !digits(text + 8, 2, t.day) ||
        !digits(text + 11, 2, t.hour) || !digits(text + 14, 2, t.minute) || !digits(text + 17, 2, t.second))
        return std::nullopt;
    // DOS dates run from 1980 to 2107.
    if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12) return std::nullopt;
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

civil_time host_local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    civil_time t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = std::min(tm.tm_sec, 59);  // a leap second reads as :59
    return t;
}

void clock_start_host(double rate, const civil_time& start) {
    clk = clock_state{};
    clk.stepped = false;
    clk.rate = rate;
    clk.host_zero = monotonic_ns();
    clk.start = start;
    clk.start_sec = seconds_since_epoch(start);
}

void clock_start_stepped(const civil_time& start) {
    clk = clock_state{};
    clk.stepped = true;
    clk.start = start;
    clk.start_sec = seconds_since_epoch(start);
}

void clock_set(int64_t ns) {
    if (clk.stepped && ns > clk.stepped_now) clk.stepped_now = ns;
}

int64_t host_ns_until(int64_t ns) {
    const int64_t left = ns - now_ns();
    if (left <= 0) return 0;
    return clk.stepped ? left : int64_t(double(left) / clk.rate);
}

int64_t host_ns() { return clk.stepped ? clk.stepped_now : monotonic_ns() - clk.host_zero; }

int64_t machine_ns_at(int64_t host) { return clk.stepped ? clk.stepped_now : int64_t(double(host) * clk.rate); }

civil_time start_time() { return clk.start; }

double seconds_of_day(int64_t ns) {
    const double start = clk.start.hour * 3600.0 + clk.start.minute * 60.0 + clk.start.second;
    return start + double(ns) / 1e9;
}

}  // namespace core

int64_t now_ns() {
    if (clk.stepped) return clk.stepped_now;
    return int64_t(double(monotonic_ns() - clk.host_zero) * clk.rate);
}

// Good to the last full delivery point, a few microseconds at most: the driver notes it
// at every burst, and a clock read there cost as much as the burst.
uint32_t host_ms() {
    deliver();
    return uint32_t(core::host_ns_cached() / 1'000'000);
}

// Taken from the last full delivery point, as the tick is: a waiting door asks at every
// poll, and a host clock read then would cost more than the rest of its poll.
wall_time wall_clock() {
    const int64_t ns = now_cached();
    const int64_t sec = clk.start_sec + ns / 1'000'000'000;
    wall_time& w = clk.worked;
    if (sec != clk.worked_sec) {
        const int64_t days = sec >= 0 ? sec / 86400 : (sec - 86399) / 86400;
        const int64_t in_day = sec - days * 86400;
        civil_from_days(days, w.year, w.month, w.day);
        w.hour = int(in_day / 3600);
        w.minute = int(in_day / 60 % 60);
        w.second = int(in_day % 60);
        w.weekday = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        clk.worked_sec = sec;
    }
    w.hundredths = int(ns % 1'000'000'000 / 10'000'000);
    return w;
}

}  // namespace pc
