/*
 * Turns the stored PCs, sessions and groups, together with the server's live connections, into one
 * tile per PC, and sums such tiles into headline figures. tile_states reads everything under one
 * store snapshot and one clock reading, so the tiles of a call agree with each other. A session's
 * status comes from its remaining time, not from the status stored on the PC. Pricing failures
 * become a text on the tile instead of ending the call, and summarize_tiles keeps those tiles out
 * of the status counts and the money.
 */
#include "hub/ui/model.h"

#include "core/constants.h"
#include "core/errors.h"
#include "hub/db.h"
#include "hub/engine.h"
#include "hub/server.h"
#include "hub/session_pricing.h"

#include <algorithm>
#include <map>
#include <set>

namespace zentavo::ui {

// Total, online and lost connections count tiles with an error too. Active at 100, locked at 50
// and an idle tile give 150 in progress, as a session whose time is up still has its bill open.
KpiSummary summarize_tiles(const std::vector<TileState>& tiles) {
    KpiSummary summary;
    summary.total = static_cast<int>(tiles.size());
    for (const TileState& tile : tiles) {
        if (tile.connected)
            ++summary.online;
        if (tile.connection_lost)
            ++summary.connection_lost;
        if (!tile.error.empty()) {
            ++summary.errors;
            // A tile with an error has no cost to add, so it is counted as an error and under no
            // status.
            continue;
        }
        bool running = true;
        if (tile.status == core::STATUS_ACTIVE)
            ++summary.active;
        else if (tile.status == core::STATUS_WARNING)
            ++summary.warning;
        else if (tile.status == core::STATUS_LOCKED)
            ++summary.locked;
        else {
            // Idle and offline tiles have no session, so their cost stays out of the sum.
            running = false;
            if (tile.status == core::STATUS_IDLE)
                ++summary.idle;
            else if (tile.status == core::STATUS_OFFLINE)
                ++summary.offline;
        }
        if (running)
            summary.in_progress_pkr += tile.cost_pkr;
    }
    return summary;
}

// An empty now falls back to hub::system_now, so tile_states can call now_ without testing it.
DashboardModel::DashboardModel(hub::Database& store, hub::HubServer& server,
                               std::function<double()> now, double warn_seconds)
    : store_(store)
    , server_(server)
    , now_(now ? std::move(now) : std::function<double()>(hub::system_now))
    , warn_seconds_(warn_seconds) {}

std::vector<TileState> DashboardModel::tile_states() const {
    // Who is online is taken once, before any store read.
    std::set<std::int64_t> online;
    for (const auto& [pc_id, connection] : server_.connections())
        online.insert(pc_id);
    // Every read of the call from one snapshot, with the file locked once rather than per read.
    const hub::Database::ReadSnapshot snapshot(store_);
    hub::Rounding rounding;
    std::string rounding_error;
    try {
        rounding = hub::read_rounding(store_);
    } catch (const core::ValueError& error) {
        // Kept rather than thrown: the wall still shows, and each tile with a session carries this
        // text in place of a cost.
        rounding_error = error.what();
    }
    // One moment for the whole wall, so that tiles started together count down together.
    const double now = now_();

    const std::vector<hub::PC> pcs = store_.list_pcs();
    // All open sessions in one statement rather than one lookup per PC: the per-statement cost
    // of SQLite, not the rows, is what a lookup per PC spends its time on.
    const std::vector<hub::Session> open_sessions = store_.list_active_sessions();
    // A binary search, which needs open_sessions in ascending pc_id order. With sessions on PCs 2,
    // 5 and 9, id 5 is found, while id 6 lands on 9 and gives null. The pointer refers into
    // open_sessions, which must not change while the tiles are built.
    const auto open_session_of = [&](std::int64_t pc_id) -> const hub::Session* {
        const auto found = std::lower_bound(
            open_sessions.begin(), open_sessions.end(), pc_id,
            [](const hub::Session& session, std::int64_t id) { return session.pc_id < id; });
        return found != open_sessions.end() && found->pc_id == pc_id ? &*found : nullptr;
    };

    std::map<std::int64_t, std::string> group_names;
    for (const hub::Group& group : store_.list_groups())
        group_names[group.id] = group.name;

    std::vector<TileState> tiles;
    tiles.reserve(pcs.size());
    for (const hub::PC& pc : pcs) {
        const hub::Session* session = open_session_of(pc.id);
        // A retired PC keeps its tile while a session is still open on it, so that session stays
        // in view.
        if (pc.retired_at && !session)
            continue;
        TileState tile{.pc_id = pc.id,
                       .pc_number = pc.pc_number,
                       .name = pc.name,
                       .connected = online.contains(pc.id),
                       .registered = pc.registered,
                       .operator_locked = pc.status == core::STATUS_LOCKED};
        if (pc.group_id) {
            // A group id that is not in the list leaves the tile without a group.
            if (const auto group = group_names.find(*pc.group_id); group != group_names.end()) {
                tile.group_id = pc.group_id;
                tile.group = group->second;
            }
        }
        if (!session) {
            tile.status = tile.connected ? core::STATUS_IDLE : core::STATUS_OFFLINE;
            tile.rate_pkr = pc.default_rate_pkr;
            tiles.push_back(std::move(tile));
            continue;
        }
        // A clock set back behind the start counts as no time used, not as negative time.
        const double elapsed = std::max(0.0, now - session->started_at);
        const hub::SessionUse use{.used_minutes = elapsed / 60.0,
                                  .extension_minutes = store_.total_extension_minutes(session->id),
                                  .extension_cost_pkr = store_.total_extension_cost(session->id)};
        // Minutes become seconds here. An allowance of 60 minutes is 3600 seconds; after 2700 of
        // them 900 remain and progress is 0.75.
        const double allowance = hub::allowance_minutes(*session, use) * 60.0;
        const double remaining = std::max(0.0, allowance - elapsed);
        tile.remaining_seconds = remaining;
        // No allowance gives progress 0 instead of a division by zero; nothing remains then, so
        // the tile is locked.
        tile.progress = allowance > 0.0 ? std::min(1.0, elapsed / allowance) : 0.0;
        tile.error = rounding_error;
        if (tile.error.empty()) {
            try {
                tile.cost_pkr = hub::session_bill(*session, use, rounding);
            } catch (const core::ValueError& error) {
                // A bill that cannot be worked out marks this tile alone; the others go on.
                tile.error = error.what();
            }
        }
        // Tested from least time to most. Exactly warn_seconds_ left is already a warning: with
        // 300, a remainder of 300 warns and 301 is active.
        if (remaining <= 0.0)
            tile.status = core::STATUS_LOCKED;
        else if (remaining <= warn_seconds_)
            tile.status = core::STATUS_WARNING;
        else
            tile.status = core::STATUS_ACTIVE;
        tile.rate_pkr = session->rate_pkr;
        tile.mode = session->mode;
        // Set only for a PC with a session; one without is merely offline.
        tile.connection_lost = !tile.connected;
        tile.time_up = remaining <= 0.0;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

} // namespace zentavo::ui
