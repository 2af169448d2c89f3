#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zentavo::hub {

class Database;

// Where a period's money went. The bills count by the sessions that ended in the period, the
// till's rows by when they were made, the balance by the sessions that ended in the period as it
// stands now. Over a period that holds the whole life of its sessions, from the till's start,
// billed - discounts - written off - still owed = taken.
struct Takings {
    std::int64_t billed_pkr = 0;      // the bills of the sessions that ended in the period
    std::int64_t discounts_pkr = 0;   // settlements that took less than they billed: the shortfall
    std::int64_t written_off_pkr = 0; // bills given up
    std::int64_t taken_pkr = 0;       // money taken: at the start, settling, and in parts
    std::map<std::string, std::int64_t> taken_by_method = {}; // the same money, by method
    std::int64_t owed_pkr = 0; // what the period's sessions still owe, since the till began

    bool operator==(const Takings&) const = default;
};

// The takings of [start, end), given the bills of the sessions that ended in it (the revenue
// summary's figure, which the caller has read already).
Takings build_takings(const Database& db, double start, double end, std::int64_t billed_pkr);

} // namespace zentavo::hub
