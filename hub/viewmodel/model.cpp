/*
 * Builds the dashboard's picture of the PCs and sums it up. tile_states reads the connections,
 * then the store within one snapshot, and turns each PC with its open session, if any, into a
 * TileState; summarize_tiles counts such tiles and adds up the money still to collect. When the
 * model is given a session engine, elapsed time and extension requests come from it; otherwise
 * time is plain clock time and no requests are shown. Between calls the model remembers when it
 * first saw each pending request.
 */
#include "hub/viewmodel/model.h"

#include "core/constants.h"
#include "core/errors.h"
#include "hub/agents/agent_server.h"
#include "hub/sessions/session_engine.h"
#include "hub/sessions/session_pricing.h"
#include "hub/store/database.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace zentavo::viewmodel {

namespace {

// Rounds down rather than towards zero: 1000.7 gives 1000 and -0.5 gives -1.
std::int64_t whole_seconds(double epoch_seconds) {
    return static_cast<std::int64_t>(std::floor(epoch_seconds));
}

// What a running tile has still to collect: its bill less a prepaid session's money, which the
// till took at the start, so only its extensions remain.
std::int64_t still_to_collect(const TileState& tile) {
    // A bill of 500 with 300 prepaid leaves 200. A bill below the prepaid sum leaves 0, never a
    // refund, and a negative prepaid sum counts as 0.
    return std::max<std::int64_t>(0, tile.cost_pkr -
                                         std::max<std::int64_t>(0, tile.prepaid_pkr.value_or(0)));
}

} // namespace

KpiSummary summarize_tiles(const std::vector<TileState>& tiles) {
    KpiSummary summary;
    summary.total = static_cast<int>(tiles.size());
    for (const TileState& tile : tiles) {
        if (tile.connected)
            ++summary.online;
        if (tile.connection_lost)
            ++summary.connection_lost;
        // A tile with an error has no reliable bill, so it is left out of the status counts and
        // the money. It still counts in the total and, where they apply, as online or connection
        // lost.
        if (!tile.error.empty()) {
            ++summary.errors;
            continue;
        }
        // Locked counts as running because tile_states gives that status to an open session whose
        // time is up, and its bill is still due.
        bool running = true;
        if (tile.status == core::STATUS_ACTIVE)
            ++summary.active;
        else if (tile.status == core::STATUS_WARNING)
            ++summary.warning;
        else if (tile.status == core::STATUS_LOCKED)
            ++summary.locked;
        else {
            running = false;
            if (tile.status == core::STATUS_IDLE)
                ++summary.idle;
            else if (tile.status == core::STATUS_OFFLINE)
                ++summary.offline;
        }
        if (running)
            summary.in_progress_pkr += still_to_collect(tile);
    }
    return summary;
}

DashboardModel::DashboardModel(hub::Database& store, hub::AgentServer& server,
                               std::function<double()> now, double warn_seconds)
    : store_(store)
    , server_(server)
    , now_(hub::clock_or_system(std::move(now)))
    , warn_seconds_(warn_seconds) {}

DashboardModel::DashboardModel(hub::Database& store, hub::AgentServer& server,
                               const hub::SessionEngine& requests, std::function<double()> now,
                               double warn_seconds)
    : DashboardModel(store, server, std::move(now), warn_seconds) {
    // Only the address is kept, so the engine must outlive the model.
    requests_ = &requests;
}

// Brings the remembered requests in line with the engine's pending ones. A request for 30 minutes
// first seen at 1000.7 keeps 1000 on later calls; if it changes to 60 minutes, it counts as new
// and gets the time of that call.
void DashboardModel::_note_requests(double now) const {
    if (!requests_)
        return;
    const std::map<std::int64_t, hub::ExtensionRequest>& pending = requests_->pending_requests();
    // Outdated entries must go first, because try_emplace below leaves an existing entry as it is.
    std::erase_if(seen_requests_, [&](const auto& entry) {
        const auto found = pending.find(entry.first);
        return found == pending.end() || found->second.session_id != entry.second.session_id ||
               found->second.minutes != entry.second.minutes;
    });
    for (const auto& [pc_id, request] : pending)
        seen_requests_.try_emplace(pc_id, SeenRequest{.session_id = request.session_id,
                                                      .minutes = request.minutes,
                                                      .first_seen = whole_seconds(now)});
}

double DashboardModel::_elapsed_seconds(const hub::Session& session, double now) const {
    if (requests_)
        return requests_->elapsed_seconds(session);
    // Never negative, even when the clock stands before the session's start.
    return std::max(0.0, now - session.started_at);
}

std::vector<TileState> DashboardModel::tile_states() const {
    // Who is online is taken once, before any store read.
    std::set<std::int64_t> online;
    for (const auto& [pc_id, connection] : server_.connections())
        online.insert(pc_id);
    // Every read of the call from one snapshot, with the file locked once rather than per read.
    const hub::Database::ReadSnapshot snapshot(store_);
    hub::Rounding rounding;
    std::string rounding_error;
    // Unreadable rounding settings do not fail the whole call: the text is kept and shown on each
    // tile with an open session, while the other tiles are unaffected.
    try {
        rounding = hub::read_rounding(store_);
    } catch (const core::ValueError& error) {
        rounding_error = error.what();
    }
    // One moment for the whole wall, so that tiles started together count down together.
    const double now = now_();
    // Must precede the tile loop, which reads seen_requests_.
    _note_requests(now);

    const std::vector<hub::PC> pcs = store_.list_pcs();
    // All open sessions in one statement rather than one lookup per PC: the per-statement cost
    // of SQLite, not the rows, is what a lookup per PC spends its time on.
    const std::vector<hub::Session> open_sessions = store_.list_active_sessions();
    // The binary search relies on the sessions being ordered by pc_id. With sessions on PCs 2, 5
    // and 9, a search for 4 stops at 5, whose id differs, and gives null. The pointer refers into
    // open_sessions, which must stay unchanged while it is used.
    const auto open_session_of = [&](std::int64_t pc_id) -> const hub::Session* {
        const auto found = std::lower_bound(
            open_sessions.begin(), open_sessions.end(), pc_id,
            [](const hub::Session& session, std::int64_t id) { return session.pc_id < id; });
        return found != open_sessions.end() && found->pc_id == pc_id ? &*found : nullptr;
    };

    std::map<std::int64_t, std::string> group_names;
    for (const hub::Group& group : store_.list_groups())
        group_names[group.id] = group.name;
    // Retired packages too: a session keeps the package it was started with.
    std::map<std::int64_t, std::string> package_names;
    // The package list is read only when some open session refers to a package.
    if (std::ranges::any_of(open_sessions,
                            [](const hub::Session& open) { return open.package_id.has_value(); }))
        for (const hub::Package& package : store_.list_packages(false))
            package_names[package.id] = package.name;

    std::vector<TileState> tiles;
    tiles.reserve(pcs.size());
    for (const hub::PC& pc : pcs) {
        const hub::Session* session = open_session_of(pc.id);
        // A retired PC stays visible for as long as it has an open session.
        if (pc.retired_at && !session)
            continue;
        TileState tile{.pc_id = pc.id,
                       .pc_number = pc.pc_number,
                       .name = pc.name,
                       .connected = online.contains(pc.id),
                       .registered = pc.registered,
                       .operator_locked = pc.status == core::STATUS_LOCKED};
        if (pc.group_id) {
            // A group id without a matching group leaves the tile with neither id nor name.
            if (const auto group = group_names.find(*pc.group_id); group != group_names.end()) {
                tile.group_id = pc.group_id;
                tile.group = group->second;
            }
        }
        // Without a session the status follows the connection alone; an operator's lock shows only
        // in operator_locked.
        if (!session) {
            tile.status = tile.connected ? core::STATUS_IDLE : core::STATUS_OFFLINE;
            tile.rate_pkr = pc.default_rate_pkr;
            tiles.push_back(std::move(tile));
            continue;
        }
        const double elapsed = _elapsed_seconds(*session, now);
        const hub::SessionUse use = hub::session_use(store_, *session, elapsed);
        const double allowance = hub::allowance_minutes(*session, use) * 60.0;
        // Measured to where the allowance ends on the session's own time line: an end at minute 70
        // with 40 minutes elapsed leaves 1800 seconds.
        const double remaining =
            std::max(0.0, hub::allowance_end_minutes(*session, use) * 60.0 - elapsed);
        tile.remaining_seconds = remaining;
        // Locked gaps between stretches used none of the allowance.
        const double used = hub::billed_minutes(*session, use) * 60.0;
        // 30 billed minutes of an allowance of 60 give 0.5, and 75 are capped at 1.0. A zero
        // allowance gives 0 instead of a division by zero.
        tile.progress = allowance > 0.0 ? std::min(1.0, used / allowance) : 0.0;
        tile.error = rounding_error;
        // Without valid rounding no bill is attempted. A bill that fails marks just its own tile,
        // and the others are still built.
        if (tile.error.empty()) {
            try {
                tile.cost_pkr = hub::session_bill(*session, use, rounding);
            } catch (const core::ValueError& error) {
                tile.error = error.what();
            }
        }
        // The order of the tests matters, as 0 is also within the warning range. With
        // warn_seconds_ at 300, 0 seconds left is locked, 300 is a warning and 301 is active.
        if (remaining <= 0.0)
            tile.status = core::STATUS_LOCKED;
        else if (remaining <= warn_seconds_)
            tile.status = core::STATUS_WARNING;
        else
            tile.status = core::STATUS_ACTIVE;
        tile.rate_pkr = session->rate_pkr;
        tile.mode = session->mode;
        // Set only for PCs with an open session, so an idle PC that is switched off is offline but
        // not lost.
        tile.connection_lost = !tile.connected;
        tile.time_up = remaining <= 0.0;
        tile.started_at = whole_seconds(session->started_at);
        if (session->mode == core::MODE_PACKAGE && session->package_id)
            if (const auto found = package_names.find(*session->package_id);
                found != package_names.end())
                tile.package_name = found->second;
        // A prepaid session without a stored amount shows 0, which sets it apart from other modes,
        // where the field is left alone.
        if (session->mode == core::MODE_PREPAID)
            tile.prepaid_pkr = session->prepaid_amount.value_or(0);
        // A request made in an earlier session of the PC is no longer this one's.
        if (const auto seen = seen_requests_.find(pc.id);
            seen != seen_requests_.end() && seen->second.session_id == session->id) {
            tile.request_minutes = seen->second.minutes;
            // The moment this model first noticed the request, which may be later than when it was
            // made.
            tile.requested_at = seen->second.first_seen;
        }
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

} // namespace zentavo::viewmodel
