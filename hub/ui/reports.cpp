#include "hub/ui/reports.h"

#include "hub/db.h"
#include "hub/reports_pdf.h"

namespace zentavo::ui {

hub::Report ReportsController::report_for(double start, double end) const {
    return hub::build_report(store_, start, end);
}

void ReportsController::export_csv(const std::string& path, const hub::Report& report) const {
    hub::write_report_csv(path, report);
}

void ReportsController::export_sessions_csv(const std::string& path,
                                            const hub::Report& report) const {
    hub::write_sessions_csv(path, report);
}

void ReportsController::export_pdf(const std::string& path, const hub::Report& report,
                                   const std::optional<std::string>& brand) const {
    const std::string heading =
        brand && !brand->empty() ? *brand : store_.get_setting("brand", "ZentavoHQ");
    hub::render_report_pdf(path, report, heading);
}

} // namespace zentavo::ui
