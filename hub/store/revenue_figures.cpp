// The one read behind the report's figures. The sessions come back row by row and are summed by
// the caller: grouping them three ways in SQL took three passes and three sorts of the table,
// four times as long for a month of a busy zone (bench/README.md).
#include "hub/store/database.h"
#include "hub/store/statement_helpers.h"

#include <SQLiteCpp/Statement.h>

namespace zentavo::hub {
namespace {

// Ended in [?1, ?2) for the revenue, or in session during part of it for the utilisation.
constexpr const char* SQL_SESSIONS_FOR_FIGURES =
    "SELECT pc_id, mode, started_at, ended_at, amount_pkr FROM sessions "
    "WHERE (ended_at >= ?1 AND ended_at < ?2) OR (started_at < ?2 AND (ended_at IS NULL OR "
    "ended_at > ?1))";

} // namespace

void Database::visit_sessions_for_figures(
    double start, double end, const std::function<void(const SessionSpan&)>& visit) const {
    auto& query = statement(SQL_SESSIONS_FOR_FIGURES);
    ResetOnExit reset(query);
    query.bind(1, start);
    query.bind(2, end);
    SessionSpan span;
    while (query.executeStep()) {
        const SQLite::Column mode = query.getColumn(1);
        span.pc_id = query.getColumn(0).getInt64();
        span.mode = std::string_view(mode.getText(), static_cast<std::size_t>(mode.getBytes()));
        span.started_at = query.getColumn(2).getDouble();
        span.ended_at = optional_real(query.getColumn(3));
        span.amount_pkr = query.getColumn(4).getInt64();
        visit(span);
    }
}

} // namespace zentavo::hub
