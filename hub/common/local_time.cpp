#include "hub/common/local_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace zentavo::hub {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (month and day may overflow).
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    if (month <= 0) {
        month += 12;
        year -= 1;
    }
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

std::tm local_fields(std::int64_t epoch) {
    const auto t = static_cast<std::time_t>(epoch);
    std::tm fields{};
#ifdef _WIN32
    localtime_s(&fields, &t);
#else
    localtime_r(&t, &fields);
#endif
    return fields;
}

// The local wall-clock reading at an instant, counted as if it were UTC seconds.
std::int64_t wall_clock(std::int64_t epoch) {
    const std::tm f = local_fields(epoch);
    return days_from_civil(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday) * 86400 + f.tm_hour * 3600 +
           f.tm_min * 60 + f.tm_sec;
}

std::int64_t utc_offset(std::int64_t epoch) {
    return wall_clock(epoch) - epoch;
}

// The instant at which the local clock reads `wall`. The offsets a day before and a day after
// bracket any clock change around it. A repeated reading (clocks set back) resolves to the
// first of its instants; a skipped one (clocks set forward over it) to the first instant after
// the gap, which is the moment of the change.
std::int64_t instant_of_wall_clock(std::int64_t wall) {
    const std::int64_t offset_before = utc_offset(wall - 86400);
    const std::int64_t offset_after = utc_offset(wall + 86400);
    std::int64_t first = wall - offset_before;
    std::int64_t second = wall - offset_after;
    if (second < first)
        std::swap(first, second);
    if (wall_clock(first) == wall)
        return first;
    if (wall_clock(second) == wall)
        return second;
    // In the gap: the clock reads before `wall` at `low` and after it at `high`, and runs
    // forward between them, so the first instant reading past `wall` is found by bisection.
    std::int64_t low = first;
    std::int64_t high = second;
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        if (wall_clock(middle) >= wall)
            high = middle;
        else
            low = middle;
    }
    return high;
}

} // namespace

LocalDateTime to_local(double epoch_seconds) {
    const std::tm f = local_fields(static_cast<std::int64_t>(std::floor(epoch_seconds)));
    return {f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
}

double local_midnight(int year, int month, int day) {
    return static_cast<double>(instant_of_wall_clock(days_from_civil(year, month, day) * 86400));
}

std::string local_iso_text(double epoch_seconds) {
    const LocalDateTime t = to_local(epoch_seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

} // namespace zentavo::hub
