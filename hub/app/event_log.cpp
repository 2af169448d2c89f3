#include "hub/app/event_log.h"

#include "hub/audit/audit_lines.h"
#include "hub/audit/audit_sentence.h"
#include "hub/common/local_time.h"
#include "hub/store/pc_label.h"

#include <algorithm>
#include <exception>
#include <ostream>

namespace zentavo::app {

namespace {

std::string time_stamp(double epoch_seconds) {
    std::string text = hub::local_iso_text(epoch_seconds);
    std::replace(text.begin(), text.end(), 'T', ' ');
    return text;
}

} // namespace

EventLog::EventLog(const hub::Database& store, std::ostream& out, std::function<double()> now)
    : store_(store)
    , out_(out)
    , now_(std::move(now)) {
    try {
        last_audit_id_ = store_.latest_audit_id();
    } catch (const std::exception&) {
        // Unreadable now: the first catch-up starts from the beginning of what it can read.
    }
}

void EventLog::write(const std::string& text) {
    out_ << time_stamp(now_()) << ' ' << text << std::endl;
}

void EventLog::catch_up() {
    const std::optional<std::string>& failure = store_.write_failure();
    if (failure != write_failure_) {
        write(failure ? "the data file refuses writes: " + *failure
                      : "the data file takes writes again");
        write_failure_ = failure;
    }
    try {
        // Every row since the last one written, in one read: the store lists the newest first,
        // so a limited read would take the end of a burst and leave its start behind for good.
        std::vector<hub::AuditEvent> events =
            store_.list_audit(hub::AuditFilter{.after_id = last_audit_id_}, -1);
        std::reverse(events.begin(), events.end());
        for (const hub::AuditLine& line : hub::audit_lines(store_, events)) {
            out_ << time_stamp(line.event.ts) << ' ' << line.sentence << '\n';
            last_audit_id_ = line.event.id;
        }
        out_.flush();
    } catch (const std::exception&) {
        // Read again on the next call, from the last row written.
    }
}

void EventLog::note_connections(const std::vector<viewmodel::TileState>& tiles) {
    for (const viewmodel::TileState& tile : tiles) {
        bool& was = connected_[tile.pc_id];
        if (tile.connected == was)
            continue;
        // Named as the audit lines name it, its host name while it has no number.
        std::optional<hub::PC> pc;
        try {
            pc = store_.get_pc(tile.pc_id);
        } catch (const std::exception&) {
            // Unreadable now: the line still names the PC by its record.
        }
        write(hub::pc_label(tile.pc_id, pc) +
              (tile.connected ? ": agent connected" : ": agent disconnected"));
        was = tile.connected;
    }
}

} // namespace zentavo::app
