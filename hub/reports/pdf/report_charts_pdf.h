#pragma once

#include "hub/reports/pdf/pdf_layout.h"
#include "hub/reports/report_figures.h"

#include <cstddef>
#include <vector>

namespace zentavo::hub {

// PCs drawn one by one in the PDF's chart of revenue by PC; the rest share one bar.
inline constexpr std::size_t PDF_PC_BARS = 25;

// Adds the report's chart pages after the blocks: from a new page, revenue by day, busy hours
// (by the hour the sessions ended), utilisation, then revenue by PC, by group and by mode, each
// under its section title.
void append_chart_pages(std::vector<pdf::Block>& blocks, const ReportFigures& figures);

} // namespace zentavo::hub
