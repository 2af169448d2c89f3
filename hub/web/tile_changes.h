#pragma once

#include "hub/viewmodel/model.h"

#include <string>

// When a live stream sends a tile again. A page counts the remaining time down by itself from
// when a tile arrived, so a tile whose countdown merely moved on is not news; what is news is
// any other member, a countdown that no longer matches the page's (an extension, a pause), or
// a bar that visibly moved.
namespace zentavo::web {

// How far the hub's remaining time may stray from the page's own countdown before the tile is
// sent again.
inline constexpr double COUNTDOWN_DRIFT_S = 2.0;
// A share of the allowance moving this many thousandths is sent again.
inline constexpr int PROGRESS_STEP_THOUSANDTHS = 10;

// One tile as seen at one moment of the hub's clock.
struct TileReading {
    viewmodel::TileState steady; // the tile with the countdown and the share left at zero
    std::string currency;        // the symbol its object carries
    double remaining_seconds = 0.0;
    double progress = 0.0;
    double taken_at = 0.0; // hub time, seconds
};

TileReading read_tile(const viewmodel::TileState& tile, const std::string& currency, double now);

// Whether `now` differs from what was sent as `sent` by more than the page's own countdown
// accounts for.
bool worth_sending(const TileReading& sent, const TileReading& now);

} // namespace zentavo::web
