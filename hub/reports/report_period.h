#pragma once

#include <QDate>
#include <string>
#include <string_view>

// How a report names the days it covers, on the page, in the PDF, in the CSV and in the file
// name an export suggests.
namespace zentavo::hub {

// The first and the last local date a report covers, both included.
struct ReportDays {
    QDate first;
    QDate last;

    bool operator==(const ReportDays&) const = default;
};

// The month's three-letter English name, "Jan" to "Dec", whatever the system language.
std::string month_abbreviation(int month);

// The local dates of the window [start, end): the last is the date of the window's last second,
// so a window that ends at a midnight does not count the day that midnight begins.
ReportDays report_days(double start, double end);

// The days as a reader says them, in English whatever the system language: "21 Dec 2026",
// "1–31 Mar 2026", "28 Feb – 3 Mar 2026", "30 Dec 2026 – 2 Jan 2027" (en dashes).
std::string period_text(const ReportDays& days);

// The file an export of those days suggests: the brand, "report" and the dates,
// "ZentavoHQ-report-2026-03-01-to-2026-03-31.pdf", one date for a single day. The extension
// comes without its dot. Characters a file name cannot hold become "-"; an empty brand gives
// "ZentavoHQ".
std::string report_file_name(std::string_view brand, const ReportDays& days,
                             std::string_view extension);

} // namespace zentavo::hub
