#include "hub/app/hub_tick.h"

#include "hub/app/hub_core.h"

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
    TickReading reading{.write_failure = core_.runtime.store->write_failure()};
    if (core_.backups)
        reading.backup_failure = core_.backups->failure();
    try {
        reading.tiles = core_.model->tile_states();
        reading.summary = viewmodel::summarize_tiles(reading.tiles);
        reading.tiles_read = true;
    } catch (const std::exception&) {
        reading.tiles.clear();
    }
    emit ticked(reading);
}

} // namespace zentavo::app
