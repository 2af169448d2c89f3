#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The grouped rows the store reads for the report's figures (hub/report_figures.h).
namespace zentavo::hub {

// Revenue of the sessions whose end fell in one quarter of an hour of epoch time. Every time
// zone in use is a whole number of quarter hours from UTC and changes its clocks on one, so all
// of a quarter lies in one local hour.
struct QuarterHourRevenue {
    std::int64_t quarter = 0; // epoch seconds / 900, rounded down
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;
};

// Revenue of one PC in one mode, with what labels the PC and places it in a group.
struct PcModeRevenue {
    std::int64_t pc_id = 0;
    std::string label; // PC label rule
    std::optional<std::int64_t> group_id;
    std::string mode;
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;
};

// Seconds one PC spent in session inside a window.
struct PcSessionTime {
    std::int64_t pc_id = 0;
    double seconds = 0.0;
};

} // namespace zentavo::hub
