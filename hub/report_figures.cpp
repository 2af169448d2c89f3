/*
 * Builds the figures of a revenue report from grouped rows of the store and shapes them for
 * display. build_report_figures fills one ReportFigures in three independent steps: days and
 * hours, then PCs, groups and modes, then utilisation. Sums are gathered in maps first and become
 * sorted lists of bars at the end. The functions after it work on finished figures: they shorten
 * labels, fold long lists and write the utilisation as text, each returning a new value and
 * leaving its input alone.
 */
#include "hub/report_figures.h"

#include "hub/db.h"
#include "hub/local_time.h"
#include "hub/reports_period.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace zentavo::hub {
namespace {

// A row's quarter number times this is the epoch second at which that quarter begins; quarter 4
// begins at 3600.
constexpr double SECONDS_PER_QUARTER_HOUR = 900.0;
constexpr double SECONDS_PER_HOUR = 3600.0;

std::string iso_date(int year, int month, int day) {
    return QDate(year, month, day).toString(Qt::ISODate).toStdString();
}

void add_to(FigureBar& bar, std::int64_t sessions, std::int64_t revenue_pkr) {
    bar.sessions += sessions;
    bar.revenue_pkr += revenue_pkr;
}

// Highest revenue first; equal revenues in the order `before` gives their keys.
template <typename Key, typename Before>
std::vector<FigureBar> highest_first(const std::map<Key, FigureBar>& bars, Before before) {
    // The map is copied into pairs because a map cannot be reordered and the tie rule still needs
    // the keys. The keys are dropped again when the bars are moved out.
    std::vector<std::pair<Key, FigureBar>> sorted(bars.begin(), bars.end());
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
        if (a.second.revenue_pkr != b.second.revenue_pkr)
            return a.second.revenue_pkr > b.second.revenue_pkr;
        return before(a, b);
    });
    std::vector<FigureBar> result;
    result.reserve(sorted.size());
    for (auto& [key, bar] : sorted)
        result.push_back(std::move(bar));
    return result;
}

// For bars keyed by label: equal revenues come in the byte order of their labels.
std::vector<FigureBar> highest_first(const std::map<std::string, FigureBar>& bars) {
    return highest_first(bars, [](const auto& a, const auto& b) { return a.first < b.first; });
}

void add_day_and_hour_figures(const Database& db, double start, double end,
                              ReportFigures& figures) {
    const ReportDays days = report_days(start, end);
    std::map<std::string, std::size_t> day_index;
    // Each day of the period gets a bar up front, the last one included, so days without revenue
    // show as zero instead of being missing.
    for (QDate date = days.first; date <= days.last; date = date.addDays(1)) {
        const std::string label = date.toString(Qt::ISODate).toStdString();
        // The list's size before the push is the index the new bar will have.
        day_index.emplace(label, figures.by_day.size());
        figures.by_day.push_back({label, 0, 0});
    }
    // The bars run from "00" to "23" in order, so that the local hour can serve directly as the
    // index below.
    for (int hour = 0; hour < 24; ++hour)
        figures.by_hour.push_back({(hour < 10 ? "0" : "") + std::to_string(hour), 0, 0});
    for (const QuarterHourRevenue& quarter : db.revenue_by_quarter_hour(start, end)) {
        const LocalDateTime local =
            to_local(static_cast<double>(quarter.quarter) * SECONDS_PER_QUARTER_HOUR);
        // The lookup works because both sides write the date in Qt's ISO form. A quarter whose
        // local day is not among the listed ones adds to its hour only.
        const auto day = day_index.find(iso_date(local.year, local.month, local.day));
        if (day != day_index.end())
            add_to(figures.by_day[day->second], quarter.sessions, quarter.revenue_pkr);
        add_to(figures.by_hour[static_cast<std::size_t>(local.hour)], quarter.sessions,
               quarter.revenue_pkr);
    }
}

void add_pc_group_and_mode_figures(const Database& db, double start, double end,
                                   ReportFigures& figures) {
    std::unordered_map<std::int64_t, std::string> group_names;
    for (const Group& group : db.list_groups())
        group_names.emplace(group.id, group.name);
    std::map<std::int64_t, FigureBar> by_pc;
    std::map<std::string, FigureBar> by_group;
    std::map<std::string, FigureBar> by_mode;
    for (const PcModeRevenue& row : db.revenue_by_pc_and_mode(start, end)) {
        // The first row of a PC creates an empty bar and its rows for further modes add to the
        // same one.
        FigureBar& pc = by_pc[row.pc_id];
        pc.label = row.label;
        add_to(pc, row.sessions, row.revenue_pkr);
        // A PC without a group and a PC whose group is not listed both land under NO_GROUP_LABEL.
        // Bars are keyed by name, so groups of the same name share one.
        const auto group = row.group_id ? group_names.find(*row.group_id) : group_names.end();
        const std::string group_label = group != group_names.end() ? group->second : NO_GROUP_LABEL;
        FigureBar& group_bar = by_group[group_label];
        group_bar.label = group_label;
        add_to(group_bar, row.sessions, row.revenue_pkr);
        FigureBar& mode = by_mode[row.mode];
        mode.label = row.mode;
        add_to(mode, row.sessions, row.revenue_pkr);
    }
    figures.by_pc = highest_first(by_pc, [](const auto& a, const auto& b) {
        return a.first < b.first; // the older PC first
    });
    figures.by_group = highest_first(by_group);
    figures.by_mode = highest_first(by_mode);
}

// Compares time in session with time in service, summed over the PCs that count for the window.
Utilisation utilisation_of(const Database& db, double start, double end, double now) {
    std::unordered_map<std::int64_t, double> session_seconds;
    for (const PcSessionTime& pc : db.session_time_by_pc(start, end, now))
        session_seconds.emplace(pc.pc_id, pc.seconds);
    Utilisation utilisation;
    double service_seconds = 0.0;
    double in_session_seconds = 0.0;
    for (const PC& pc : db.list_pcs()) {
        const auto in_session = session_seconds.find(pc.id);
        const bool ran_sessions = in_session != session_seconds.end();
        // Leaves out PCs retired by the start of the window, and unregistered ones unless they ran
        // sessions in it.
        if ((pc.retired_at && *pc.retired_at <= start) || !(pc.registered || ran_sessions))
            continue;
        // Service stops at the earliest of window end, present moment and retirement. For a window
        // from 0 to 86400 seen at 43200, a PC that is not retired adds 12 hours. The clamp below
        // gives 0 for a window that has not begun.
        const double service_end = std::min({end, now, pc.retired_at.value_or(end)});
        ++utilisation.pcs_in_service;
        service_seconds += std::max(0.0, service_end - start);
        if (ran_sessions)
            in_session_seconds += in_session->second;
    }
    utilisation.session_hours = in_session_seconds / SECONDS_PER_HOUR;
    utilisation.service_hours = service_seconds / SECONDS_PER_HOUR;
    return utilisation;
}

// 1234567 as "1,234,567".
std::string grouped_thousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right so that earlier positions stay valid: "1234567" becomes "1234,567",
    // then "1,234,567". Stopping at 0 keeps "123" free of a leading comma.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return value < 0 ? "-" + digits : digits;
}

} // namespace

ReportFigures build_report_figures(const Database& db, double start, double end, double now) {
    ReportFigures figures;
    add_day_and_hour_figures(db, start, end, figures);
    add_pc_group_and_mode_figures(db, start, end, figures);
    figures.utilisation = utilisation_of(db, start, end, now);
    return figures;
}

} // namespace zentavo::hub

namespace zentavo::hub {

std::string utilisation_share_text(const Utilisation& utilisation) {
    // Without service time there is nothing to take a share of, so a sentence stands in for the
    // percentage.
    if (utilisation.service_hours <= 0.0)
        return "No PC was in service in this period.";
    char text[32];
    // The share is a fraction: 0.256 is written as "25.6 %".
    std::snprintf(text, sizeof text, "%.1f %%", utilisation.share() * 100.0);
    return text;
}

std::string utilisation_detail_text(const Utilisation& utilisation) {
    // Hours are rounded to whole ones, halves away from zero. The escaped bytes further on are a
    // middle dot in UTF-8.
    return grouped_thousands(std::llround(utilisation.session_hours)) + " of " +
           grouped_thousands(std::llround(utilisation.service_hours)) +
           " PC-hours in session \xc2\xb7 " + std::to_string(utilisation.pcs_in_service) +
           " PCs in service";
}

// Expects ISO date labels in ascending order, as build_report_figures makes them. Within one month
// the label is the bare day; a period from 30 March to 2 April adds the month to each day.
std::vector<FigureBar> with_short_day_labels(std::vector<FigureBar> days) {
    const auto date_of = [](const FigureBar& day) {
        return QDate::fromString(QString::fromStdString(day.label), Qt::ISODate);
    };
    // Must come first, since front and back are undefined on an empty list.
    if (days.empty())
        return days;
    const QDate first = date_of(days.front());
    const QDate last = date_of(days.back());
    const bool one_month = first.year() == last.year() && first.month() == last.month();
    for (FigureBar& day : days) {
        const QDate date = date_of(day);
        day.label = std::to_string(date.day());
        if (!one_month)
            day.label += " " + month_abbreviation(date.month());
    }
    return days;
}

// Changes ASCII letters only: "PREPAID" becomes "Prepaid", and bytes of other UTF-8 characters
// pass through untouched.
std::string mode_title(std::string mode) {
    for (std::size_t i = 0; i < mode.size(); ++i) {
        const char c = mode[i];
        if (i == 0 && c >= 'a' && c <= 'z')
            mode[i] = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z')
            mode[i] = static_cast<char>(c - 'A' + 'a');
    }
    return mode;
}

std::vector<FigureBar> with_mode_titles(std::vector<FigureBar> modes) {
    for (FigureBar& mode : modes)
        mode.label = mode_title(std::move(mode.label));
    return modes;
}

std::vector<FigureBar> fold_after(const std::vector<FigureBar>& bars, std::size_t shown,
                                  const std::string& noun) {
    // Folding a single bar would save no row, so with 10 shown a list of 11 stays whole, while 12
    // become 10 and one bar for the other 2.
    if (bars.size() <= shown + 1)
        return bars;
    std::vector<FigureBar> folded(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(shown));
    FigureBar rest{"Other " + std::to_string(bars.size() - shown) + " " + noun, 0, 0};
    // The rest is summed, not cut off, so the totals over all bars stay the same.
    for (std::size_t i = shown; i < bars.size(); ++i)
        add_to(rest, bars[i].sessions, bars[i].revenue_pkr);
    folded.push_back(std::move(rest));
    return folded;
}

} // namespace zentavo::hub
