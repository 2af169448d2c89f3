#pragma once

#include <string>

namespace zentavo::hub {

struct Report;

// Renders the report as an A4 PDF at `path`: a teal header band with the brand (and the
// subtitle when one is given) and the period (period_text), four KPI cards, the takings (billed,
// discounts, written off, taken by method, still owed), the revenue tables by PC, by mode and by
// day, a total bar and a closing line; then, from a new page, the charts of
// the report's figures (hub/reports/pdf/report_charts_pdf.h). Money is written with
// core::format_cost; a currency symbol the standard fonts cannot show is written as its code
// ("INR 150"). The file is replaced only once complete; throws ReportError when it cannot be
// written.
void render_report_pdf(const std::string& path, const Report& report,
                       const std::string& brand = "ZentavoHQ", const std::string& subtitle = "");

} // namespace zentavo::hub
