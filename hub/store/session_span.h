#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What the store hands over, session by session, for the report's figures
// (hub/reports/report_figures.h).
namespace zentavo::hub {

// One session that ended in a report's window or ran during it. `mode` points into the store's
// row and is valid only while the visitor runs; a null amount reads as 0.
struct SessionSpan {
    std::int64_t pc_id = 0;
    std::string_view mode;
    double started_at = 0.0;
    std::optional<double> ended_at;
    std::int64_t amount_pkr = 0;
};

} // namespace zentavo::hub
