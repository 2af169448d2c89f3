#include "hub/app/hub_tick.h"

#include "hub/app/hub_core.h"
#include "hub/audit/audit_record.h"

#include <exception>

namespace zentavo::app {

HubTick::HubTick(const HubCore& core, QObject* parent)
    : QObject(parent)
    , core_(core) {
    connect(&timer_, &QTimer::timeout, this, &HubTick::tick);
}

void HubTick::start() {
    timer_.start(TICK_MS);
    tick();
}

void HubTick::tick() {
    const std::optional<double> clock_step = _watch_clock();
    TickReading reading{.write_failure = core_.runtime.store->write_failure()};
    if (core_.backups)
        reading.backup_failure = core_.backups->failure();
    reading.clock_step_s = clock_step;
    try {
        reading.tiles = core_.model->tile_states();
        reading.summary = viewmodel::summarize_tiles(reading.tiles);
        reading.tiles_read = true;
    } catch (const std::exception&) {
        reading.tiles.clear();
    }
    emit ticked(reading);
}

std::optional<double> HubTick::_watch_clock() {
    const hub::Clocks& clocks = core_.clocks;
    const double wall = clocks.wall();
    const std::optional<double> step = clock_watch_.step(wall, clocks.steady());
    if (!step)
        return std::nullopt;
    try {
        hub::record_change(*core_.runtime.store, wall, std::nullopt,
                           hub::audit_event::clock_stepped, {{"step_s", *step}}, {});
    } catch (const std::exception&) {
        // A record of what happened: the store's banner already says why it was refused.
    }
    return step;
}

} // namespace zentavo::app
