/*
 * Turns a report's time window into the local dates it covers, then those dates into the text a
 * reader sees and the file name an export suggests. report_days reduces epoch seconds to a first
 * and a last date; period_text and report_file_name work from that pair alone, so both name the
 * same days.
 */
#include "hub/reports/report_period.h"

#include "hub/common/brand.h"
#include "hub/common/local_time.h"

#include <array>

namespace zentavo::hub {
namespace {

constexpr std::string_view EN_DASH = "\xe2\x80\x93";

QDate local_date(double epoch_seconds) {
    const LocalDateTime t = to_local(epoch_seconds);
    return {t.year, t.month, t.day};
}

// Windows refuses these in a file name, and a path separator would move the file elsewhere.
bool fits_a_file_name(unsigned char byte) {
    if (byte >= 0x80)
        return true; // part of a UTF-8 character
    // Spaces and control characters count as unfit, so a space in a brand turns into a dash.
    if (byte <= ' ')
        return false;
    return std::string_view("<>:\"/\\|?*").find(static_cast<char>(byte)) == std::string_view::npos;
}

// A run of refused bytes gives a single dash, and one at the start gives none: " A: B / C" becomes
// "A-B-C".
std::string file_name_part(std::string_view brand) {
    std::string part;
    for (const char c : brand) {
        if (fits_a_file_name(static_cast<unsigned char>(c)))
            part += c;
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    // Windows drops trailing dots and spaces from a name.
    while (!part.empty() && (part.back() == '-' || part.back() == '.'))
        part.pop_back();
    return part.empty() ? std::string(DEFAULT_BRAND) : part;
}

std::string iso_date(const QDate& date) {
    return date.toString(Qt::ISODate).toStdString();
}

} // namespace

std::string month_abbreviation(int month) {
    static constexpr std::array<const char*, 12> MONTHS = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A month outside 1 to 12 throws std::out_of_range; 0, which an invalid QDate reports, wraps
    // to a huge index and throws as well.
    return MONTHS.at(static_cast<std::size_t>(month - 1));
}

ReportDays report_days(double start, double end) {
    const QDate first = local_date(start);
    // A window shorter than a second counts as its first date, since end - 1.0 would fall before
    // the start.
    const QDate last = end - start >= 1.0 ? local_date(end - 1.0) : first;
    // Where clocks go back across midnight, a later instant can have an earlier local date; max
    // keeps last from preceding first.
    return {first, std::max(first, last)};
}

std::string period_text(const ReportDays& days) {
    const QDate& first = days.first;
    const QDate& last = days.last;
    const std::string year = std::to_string(last.year());
    const std::string last_day =
        std::to_string(last.day()) + ' ' + month_abbreviation(last.month());
    if (first == last)
        return last_day + ' ' + year;
    std::string text = std::to_string(first.day());
    // The year is compared too, as March 2026 and March 2027 share a month number.
    if (first.year() == last.year() && first.month() == last.month())
        return text + std::string(EN_DASH) + last_day + ' ' + year;
    text += ' ' + month_abbreviation(first.month());
    if (first.year() != last.year())
        text += ' ' + std::to_string(first.year());
    return text + ' ' + std::string(EN_DASH) + ' ' + last_day + ' ' + year;
}

std::string report_file_name(std::string_view brand, const ReportDays& days,
                             std::string_view extension) {
    std::string name = file_name_part(brand) + "-report-" + iso_date(days.first);
    if (days.last != days.first)
        name += "-to-" + iso_date(days.last);
    return name + '.' + std::string(extension);
}

} // namespace zentavo::hub
