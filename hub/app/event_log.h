#pragma once

#include "hub/common/clock.h"
#include "hub/store/database.h"
#include "hub/viewmodel/model.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

// The windowless hub's log: one line per event, "YYYY-MM-DD HH:MM:SS <text>" in local time, so
// that journald, a Windows service wrapper or a terminal keeps a readable record. It follows the
// audit trail (each row as the audit page's sentence), the agents joining and leaving, and the
// store's refusals of writes.
class EventLog {
public:
    // Follows `store` from its newest audit row on: what was recorded before is not repeated.
    EventLog(const hub::Database& store, std::ostream& out,
             std::function<double()> now = hub::system_now);

    // One line with its time stamp, flushed at once.
    void write(const std::string& text);

    // Writes every audit row recorded since the last call as its sentence, oldest first, and one
    // line when the store starts or stops refusing writes. A store that cannot be read now is
    // read again on the next call; nothing is lost or written twice.
    void catch_up();

    // One line for each PC whose agent joined or left since the last call, in the tiles' order.
    void note_connections(const std::vector<viewmodel::TileState>& tiles);

private:
    const hub::Database& store_;
    std::ostream& out_;
    std::function<double()> now_;
    std::int64_t last_audit_id_ = 0;
    std::optional<std::string> write_failure_;
    std::map<std::int64_t, bool> connected_; // by PC id; a PC not seen yet counts as away
};

} // namespace zentavo::app
