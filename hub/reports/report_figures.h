#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The figures the report's charts draw, on the console's Reports page and in the PDF alike.
namespace zentavo::hub {

class Database;

// One bar: what it is (a date, an hour, a PC, a group, a mode) and the money and sessions in it.
struct FigureBar {
    std::string label;
    std::int64_t sessions = 0;
    std::int64_t revenue_pkr = 0;
    bool folded = false; // stands for the rest of a list (fold_after), drawn apart from the others

    bool operator==(const FigureBar&) const = default;
};

// PC-hours in session over PC-hours in service, both inside the period.
struct Utilisation {
    std::int64_t pcs_in_service = 0;
    double session_hours = 0.0;
    double service_hours = 0.0;

    // 0 to 1; 0 when no PC was in service.
    double share() const { return service_hours > 0.0 ? session_hours / service_hours : 0.0; }

    bool operator==(const Utilisation&) const = default;
};

// Revenue figures count the sessions that ended in [start, end), each with its whole bill in the
// local date and hour in which it ended, as the report's tables do: a session from 23:30 to 00:30
// counts on the next day, at hour 0. So every list sums to the report's total revenue and
// session count. On the night the clocks go back, the repeated hour's sessions all count at that
// hour; on the night they go forward, the skipped hour stays at zero.
struct ReportFigures {
    std::vector<FigureBar> by_day;   // every local date of the period, ascending, empty days at 0
    std::vector<FigureBar> by_hour;  // 24 bars, "00" to "23"
    std::vector<FigureBar> by_pc;    // PCs with sessions, highest revenue first (PC label rule)
    std::vector<FigureBar> by_group; // groups with sessions, highest first; "No group" for the rest
    std::vector<FigureBar> by_mode;  // modes that occur, highest first, as stored ("rate")
    Utilisation utilisation;
};

inline constexpr const char* NO_GROUP_LABEL = "No group";
// What a chart shows in place of bars when no session ended in the period.
inline constexpr const char* NO_SESSIONS_TEXT = "No sessions ended in this period.";

// The figures for [start, end), summed from one pass over the store's sessions.
//
// Utilisation counts the time of every session inside the period, cut at its edges, the open ones
// up to `now`; the time in service is, for every PC in service in the period, from the period's
// start to the earliest of its end, `now` and the PC's retirement. A PC is in service in the
// period when it was not retired before the period began and it is numbered or ran a session in
// it. The store keeps no date a PC arrived, so a PC added during the period counts from its
// start. With `now` left out nothing is cut at the clock.
ReportFigures build_report_figures(const Database& db, double start, double end,
                                   double now = std::numeric_limits<double>::infinity());

// "42.5 %", or "No PC was in service in this period." when none was.
std::string utilisation_share_text(const Utilisation& utilisation);
// "1,234 of 2,904 PC-hours in session · 300 PCs in service", the hours rounded to whole ones.
std::string utilisation_detail_text(const Utilisation& utilisation);

// The day bars named as a chart's axis names them: by the day of the month ("5"), with the
// month too ("5 Mar") when the days span more than one.
std::vector<FigureBar> with_short_day_labels(std::vector<FigureBar> days);

// A mode as a heading shows it: the first letter in capitals, the rest in lower case ("Rate").
std::string mode_title(std::string mode);
// The mode bars with their labels as mode_title gives them.
std::vector<FigureBar> with_mode_titles(std::vector<FigureBar> modes);

// The first `shown` bars, then one bar "Other <n> <noun>" that holds the rest, so that a chart of
// many PCs stays readable and its bars still add up to the total. A list with at most one bar
// more than `shown` comes back whole.
std::vector<FigureBar> fold_after(const std::vector<FigureBar>& bars, std::size_t shown,
                                  const std::string& noun);

} // namespace zentavo::hub
