#include "hub/controllers/reports_controller.h"

#include "hub/common/brand.h"
#include "hub/common/clock.h"
#include "hub/reports/pdf/revenue_report_pdf.h"
#include "hub/reports/report_period.h"
#include "hub/store/database.h"

namespace zentavo::controllers {

hub::Report ReportsController::report_for(double start, double end) const {
    return hub::build_report(store_, start, end, now_());
}

void ReportsController::export_csv(const std::string& path, const hub::Report& report) const {
    hub::write_report_csv(path, report);
}

void ReportsController::export_pdf(const std::string& path, const hub::Report& report,
                                   const std::optional<std::string>& brand) const {
    hub::render_report_pdf(path, report, brand && !brand->empty() ? *brand : this->brand());
}

std::string ReportsController::brand() const {
    return hub::brand_or_default(store_.get_setting("brand", ""));
}

std::string ReportsController::file_name_for(const hub::Report& report,
                                             const std::string& extension) const {
    return hub::report_file_name(brand(), hub::report_days(report.range_start, report.range_end),
                                 extension);
}

} // namespace zentavo::controllers
