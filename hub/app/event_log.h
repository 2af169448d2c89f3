#pragma once

#include "hub/db.h"
#include "hub/engine.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace zentavo::app {

// The windowless hub's log: one line per event, "YYYY-MM-DD HH:MM:SS <text>" in local time, so
// that journald, a Windows service wrapper or a terminal keeps a readable record. It follows the
// audit trail (each row as the audit page's sentence) and the store's refusals of writes.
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

private:
    const hub::Database& store_;
    std::ostream& out_;
    std::function<double()> now_;
    std::int64_t last_audit_id_ = 0;
    std::optional<std::string> write_failure_;
};

} // namespace zentavo::app
