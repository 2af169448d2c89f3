#pragma once

#include <string>

namespace zentavo::hub {

struct ShiftReport;

// Renders the shift report as an A4 PDF at `path` in the revenue report's look
// (hub/reports/pdf/pdf_style.h): the brand's header band with the shift and its times, four cards
// (expected cash, counted, difference, all taken), the shift's details, what was taken by
// method, the payments, the unpaid sessions and the manual actions, and the difference on the
// total bar. Money as the revenue report writes it. The file is replaced only once complete;
// throws ReportError when it cannot be written.
void render_shift_pdf(const std::string& path, const ShiftReport& report,
                      const std::string& brand = "ZentavoHQ");

} // namespace zentavo::hub
