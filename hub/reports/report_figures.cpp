/*
 * Computes the revenue and utilisation figures of a period and prepares their texts and labels for
 * charts. build_report_figures reads the sessions in one pass into Sums, then derives the lists
 * from it: days and hours from quarter-hour totals, PCs and groups by looking up the registry,
 * modes directly. Revenue and utilisation follow different rules in that pass: a session's bill
 * counts whole where the session ended, while its time counts only as far as it lies inside the
 * period. The helpers at the end work on finished bars and return new lists, so the figures
 * themselves stay as built.
 */
#include "hub/reports/report_figures.h"

#include "hub/common/local_time.h"
#include "hub/reports/report_period.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace zentavo::hub {
namespace {

constexpr double SECONDS_PER_QUARTER_HOUR = 900.0;
constexpr double SECONDS_PER_HOUR = 3600.0;

// Must give the same text as the labels written for the period's dates, because the result is
// looked up among them.
std::string iso_date(int year, int month, int day) {
    return QDate(year, month, day).toString(Qt::ISODate).toStdString();
}

void add_to(FigureBar& bar, std::int64_t sessions, std::int64_t revenue_pkr) {
    bar.sessions += sessions;
    bar.revenue_pkr += revenue_pkr;
}

// Highest revenue first; equal revenues by their keys, ascending (the older PC, the name).
template <typename Map> std::vector<FigureBar> highest_first(const Map& bars) {
    // Copied into pairs whose key is not const, since std::sort has to move the elements and a
    // map's own pairs do not allow it.
    std::vector<std::pair<typename Map::key_type, FigureBar>> sorted(bars.begin(), bars.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        // Keys are unique, so this order leaves no ties and the result does not depend on the
        // order in which an unordered_map is walked.
        if (a.second.revenue_pkr != b.second.revenue_pkr)
            return a.second.revenue_pkr > b.second.revenue_pkr;
        return a.first < b.first;
    });
    std::vector<FigureBar> result;
    result.reserve(sorted.size());
    for (auto& [key, bar] : sorted)
        result.push_back(std::move(bar));
    return result;
}

// What the figures sum, session by session, before they become bars.
struct Sums {
    // Grouping by quarter hour means local time is worked out once for each quarter hour, however
    // many sessions ended in it.
    std::unordered_map<std::int64_t, FigureBar> by_quarter_hour; // epoch seconds / 900
    std::unordered_map<std::int64_t, FigureBar> by_pc;
    std::map<std::string, FigureBar, std::less<>> by_mode;
    // Can hold a PC that by_pc lacks: one whose session is still open has time in the period but
    // no revenue yet.
    std::unordered_map<std::int64_t, double> session_seconds; // by PC
};

Sums sums_of(const Database& db, double start, double end, double now) {
    Sums sums;
    db.visit_sessions_for_figures(start, end, [&](const SessionSpan& session) {
        // The end is exclusive, so a session that ends exactly at it belongs to the next period
        // and adjoining periods never count one twice.
        if (session.ended_at && *session.ended_at >= start && *session.ended_at < end) {
            // Second 1,000 falls in quarter 1, as 1,000 / 900 is 1.11. Rounding down, not towards
            // zero, also keeps times before the epoch in their own quarter: -1 gives -1.
            const auto quarter =
                static_cast<std::int64_t>(std::floor(*session.ended_at / SECONDS_PER_QUARTER_HOUR));
            add_to(sums.by_quarter_hour[quarter], 1, session.amount_pkr);
            add_to(sums.by_pc[session.pc_id], 1, session.amount_pkr);
            // The map's std::less<> lets find compare the mode as it comes; a std::string key is
            // built only when a mode is first met.
            auto mode = sums.by_mode.find(session.mode);
            if (mode == sums.by_mode.end())
                mode = sums.by_mode.emplace(std::string(session.mode), FigureBar{}).first;
            mode->second.label = mode->first;
            add_to(mode->second, 1, session.amount_pkr);
        }
        // In a period from 0 to 3,600, a session from -600 to 1,800 counts 1,800 seconds. An open
        // one counts up to `now`, or to the period's end when that is earlier.
        const double session_end = std::min({session.ended_at.value_or(now), end, now});
        const double session_start = std::max(session.started_at, start);
        // Without this test a session outside the period would still create an entry for its PC,
        // and utilisation_of takes an entry as proof that the PC ran a session.
        if (session_end > session_start)
            sums.session_seconds[session.pc_id] += session_end - session_start;
    });
    return sums;
}

// Every local date of the period and every hour of the day, the quarter hours added in. All of a
// quarter hour lies in one local hour: every zone in use is a whole number of quarter hours from
// UTC and changes its clocks on one.
void add_day_and_hour_figures(const Sums& sums, double start, double end, ReportFigures& figures) {
    const ReportDays days = report_days(start, end);
    std::map<std::string, std::size_t> day_index;
    for (QDate date = days.first; date <= days.last; date = date.addDays(1)) {
        const std::string label = date.toString(Qt::ISODate).toStdString();
        // The size before the push is the position the new day gets. Positions stay valid while
        // the list grows, where pointers to its bars would not.
        day_index.emplace(label, figures.by_day.size());
        figures.by_day.push_back({label, 0, 0});
    }
    // Relies on by_hour being empty at first, because the local hour is used below as the index
    // into it.
    for (int hour = 0; hour < 24; ++hour)
        figures.by_hour.push_back({(hour < 10 ? "0" : "") + std::to_string(hour), 0, 0});
    for (const auto& [quarter, bar] : sums.by_quarter_hour) {
        // The start of the quarter hour stands for all the sessions in it.
        const LocalDateTime local =
            to_local(static_cast<double>(quarter) * SECONDS_PER_QUARTER_HOUR);
        const auto day = day_index.find(iso_date(local.year, local.month, local.day));
        if (day != day_index.end())
            add_to(figures.by_day[day->second], bar.sessions, bar.revenue_pkr);
        add_to(figures.by_hour[static_cast<std::size_t>(local.hour)], bar.sessions,
               bar.revenue_pkr);
    }
}

// By PC under its label now (a PC the registry lost is "PC #<id>"), by group, by mode.
void add_pc_group_and_mode_figures(const Sums& sums, const std::vector<PC>& pcs,
                                   const std::vector<Group>& groups, ReportFigures& figures) {
    // Holds pointers into `pcs`, which must stay unchanged while the map is in use.
    std::unordered_map<std::int64_t, const PC*> pc_of;
    for (const PC& pc : pcs)
        pc_of.emplace(pc.id, &pc);
    std::unordered_map<std::int64_t, std::string> group_names;
    for (const Group& group : groups)
        group_names.emplace(group.id, group.name);
    std::unordered_map<std::int64_t, FigureBar> by_pc;
    std::unordered_map<std::string, FigureBar> by_group;
    for (const auto& [pc_id, totals] : sums.by_pc) {
        const auto found = pc_of.find(pc_id);
        const PC* pc = found != pc_of.end() ? found->second : nullptr;
        FigureBar& bar = by_pc[pc_id];
        bar = totals;
        bar.label = pc ? pc_label(*pc) : pc_label(pc_id, std::nullopt, std::nullopt);
        // Three cases lead to "No group": the PC is not in the registry, it has no group, or its
        // group is not in the list. Membership is read as it is now, so all of a PC's revenue goes
        // to its present group.
        const auto group = pc && pc->group_id ? group_names.find(*pc->group_id) : group_names.end();
        const std::string group_label = group != group_names.end() ? group->second : NO_GROUP_LABEL;
        FigureBar& group_bar = by_group[group_label];
        group_bar.label = group_label;
        add_to(group_bar, totals.sessions, totals.revenue_pkr);
    }
    figures.by_pc = highest_first(by_pc);
    figures.by_group = highest_first(by_group);
    figures.by_mode = highest_first(sums.by_mode);
}

Utilisation utilisation_of(const Sums& sums, const std::vector<PC>& pcs, double start, double end,
                           double now) {
    Utilisation utilisation;
    double service_seconds = 0.0;
    double in_session_seconds = 0.0;
    // Walks the registry, so time from a PC that is not in it enters neither side of the share.
    for (const PC& pc : pcs) {
        const auto in_session = sums.session_seconds.find(pc.id);
        const bool ran_sessions = in_session != sums.session_seconds.end();
        // A PC retired exactly at the start is left out. One that is not registered still counts
        // when it has time inside the period.
        if ((pc.retired_at && *pc.retired_at <= start) || !(pc.registered || ran_sessions))
            continue;
        const double service_end = std::min({end, now, pc.retired_at.value_or(end)});
        ++utilisation.pcs_in_service;
        // A PC retired six hours into the period adds six hours. When `now` lies before the start
        // the difference is negative and counts as zero.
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
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string grouped = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in "1234567" before the
        // 2, with six left, and before the 5, with three left. Testing i > 0 keeps "123456" from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

} // namespace

ReportFigures build_report_figures(const Database& db, double start, double end, double now) {
    const Sums sums = sums_of(db, start, end, now);
    // Read once and passed to both users, so the bars and the utilisation rest on the same list of
    // PCs.
    const std::vector<PC> pcs = db.list_pcs();
    ReportFigures figures;
    add_day_and_hour_figures(sums, start, end, figures);
    add_pc_group_and_mode_figures(sums, pcs, db.list_groups(), figures);
    figures.utilisation = utilisation_of(sums, pcs, start, end, now);
    return figures;
}

std::string utilisation_share_text(const Utilisation& utilisation) {
    if (utilisation.service_hours <= 0.0)
        return "No PC was in service in this period.";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", utilisation.share() * 100.0);
    return text;
}

// The two hour counts are rounded separately and only for the text; the share is worked out from
// the unrounded hours.
std::string utilisation_detail_text(const Utilisation& utilisation) {
    return grouped_thousands(std::llround(utilisation.session_hours)) + " of " +
           grouped_thousands(std::llround(utilisation.service_hours)) +
           " PC-hours in session \xc2\xb7 " + std::to_string(utilisation.pcs_in_service) +
           " PCs in service";
}

// Expects ISO dates in ascending order, as by_day holds them. The labels it returns can no longer
// be read as dates, so it is not to be applied twice.
std::vector<FigureBar> with_short_day_labels(std::vector<FigureBar> days) {
    const auto date_of = [](const FigureBar& day) {
        return QDate::fromString(QString::fromStdString(day.label), Qt::ISODate);
    };
    if (days.empty())
        return days;
    const QDate first = date_of(days.front());
    const QDate last = date_of(days.back());
    // The year is compared too, as March of one year to March of the next has the same month at
    // both ends but spans many.
    const bool one_month = first.year() == last.year() && first.month() == last.month();
    for (FigureBar& day : days) {
        const QDate date = date_of(day);
        day.label = std::to_string(date.day());
        if (!one_month)
            day.label += " " + month_abbreviation(date.month());
    }
    return days;
}

// Changes ASCII letters only and leaves other bytes alone, so UTF-8 text stays intact. Both "rate"
// and "RATE" become "Rate".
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

// Changes labels only: order and sums stay, and modes that differ just in case remain separate
// bars.
std::vector<FigureBar> with_mode_titles(std::vector<FigureBar> modes) {
    for (FigureBar& mode : modes)
        mode.label = mode_title(std::move(mode.label));
    return modes;
}

std::vector<FigureBar> fold_after(const std::vector<FigureBar>& bars, std::size_t shown,
                                  const std::string& noun) {
    // One bar over the limit is not folded, because a bar for a single item would take the same
    // room and hide its name.
    if (bars.size() <= shown + 1)
        return bars;
    std::vector<FigureBar> folded(bars.begin(), bars.begin() + static_cast<std::ptrdiff_t>(shown));
    // With 30 bars and 25 shown this reads "Other 5 PCs". It goes last whatever its sum, so it can
    // be longer than the bars above it.
    FigureBar rest{"Other " + std::to_string(bars.size() - shown) + " " + noun, 0, 0, true};
    for (std::size_t i = shown; i < bars.size(); ++i)
        add_to(rest, bars[i].sessions, bars[i].revenue_pkr);
    folded.push_back(std::move(rest));
    return folded;
}

} // namespace zentavo::hub
