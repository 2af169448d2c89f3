#pragma once

#include "hub/common/clock.h"
#include "hub/reports/revenue_report.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::controllers {

// The reports page's access to the revenue queries and the report files.
class ReportsController {
public:
    explicit ReportsController(const hub::Database& store,
                               std::function<double()> now = hub::system_now)
        : store_(store)
        , now_(std::move(now)) {}

    // The report over the sessions that ended in [start, end), its utilisation cut at the clock.
    hub::Report report_for(double start, double end) const;

    // The writers replace the file only once it is complete and throw hub::ReportError, naming
    // the path and the reason, when it cannot be written.
    void export_csv(const std::string& path, const hub::Report& report) const;
    // The PDF under the given brand when it is non-empty, else under brand().
    void export_pdf(const std::string& path, const hub::Report& report,
                    const std::optional<std::string>& brand = std::nullopt) const;

    // The brand setting; hub::DEFAULT_BRAND when it is empty or has no row.
    std::string brand() const;
    // What an export of the report suggests as its file name (report_file_name), the extension
    // without its dot.
    std::string file_name_for(const hub::Report& report, const std::string& extension) const;

private:
    const hub::Database& store_;
    std::function<double()> now_;
};

} // namespace zentavo::controllers
