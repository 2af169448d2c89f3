/*
 * Splits a tile into a part compared exactly and two moving numbers compared with a tolerance.
 */
#include "hub/web/tile_changes.h"

#include <algorithm>
#include <cmath>

namespace zentavo::web {

TileReading read_tile(const viewmodel::TileState& tile, const std::string& currency, double now) {
    viewmodel::TileState steady = tile;
    // Zeroed so that comparing the steady parts ignores both moving numbers.
    steady.remaining_seconds = 0.0;
    steady.progress = 0.0;
    return {std::move(steady), currency, tile.remaining_seconds, tile.progress, now};
}

bool worth_sending(const TileReading& sent, const TileReading& now) {
    if (now.steady != sent.steady || now.currency != sent.currency)
        return true;
    const double counted_down =
        std::max(0.0, sent.remaining_seconds - (now.taken_at - sent.taken_at));
    // With 600 s sent at time 100, the page shows 590 at time 110; 588 is tolerated, 587 is sent.
    if (std::fabs(now.remaining_seconds - counted_down) > COUNTDOWN_DRIFT_S)
        return true;
    // In the thousandths the page shows, so that a float's last bit never decides.
    const double moved = std::round(now.progress * 1000.0) - std::round(sent.progress * 1000.0);
    return std::fabs(moved) >= PROGRESS_STEP_THOUSANDTHS;
}

} // namespace zentavo::web
