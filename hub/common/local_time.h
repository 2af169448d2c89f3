#pragma once

#include <string>

// Calendar conversions of epoch seconds in the machine's time zone, daylight saving included.
namespace zentavo::hub {

// A local calendar date and wall-clock time with whole seconds.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The local date and time of an epoch value, the fraction of a second dropped (not rounded).
LocalDateTime to_local(double epoch_seconds);

// The epoch value of 00:00:00 local time on the given date. Month and day may run past their
// range (month 13 is January of the next year, day 32 of January is 1 February). Where the
// clocks change at midnight, a skipped midnight gives the first instant after the gap and a
// repeated one its first occurrence: the first valid instant of the day either way.
double local_midnight(int year, int month, int day);

// The local date and time as 2025-03-05T14:07:09: no offset, the fraction dropped.
std::string local_iso_text(double epoch_seconds);

} // namespace zentavo::hub
