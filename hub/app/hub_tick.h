#pragma once

#include "hub/common/clock_watch.h"
#include "hub/viewmodel/model.h"

#include <QObject>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

struct HubCore;

inline constexpr int TICK_MS = 1000;

// What one tick read: the store's refusal of writes (none while it takes them), every PC's tile,
// the header's figures and the latest backup's failure. Tiles that could not be read leave
// tiles_read false and the tiles and figures empty, so that a screen keeps what it last showed.
struct TickReading {
    std::optional<std::string> write_failure = std::nullopt;
    bool tiles_read = false;
    std::vector<viewmodel::TileState> tiles = {};
    viewmodel::KpiSummary summary = {};
    std::optional<std::string> backup_failure = std::nullopt; // why the latest backup failed
    // Set on the tick that found the system clock set back or forward: by how many seconds
    // (negative: back). Bills are not moved by it; the operator is told once.
    std::optional<double> clock_step_s = std::nullopt;
};

// The hub's one-second tick, the same with a window or without: it reads the tiles (which dates
// the agents' extension requests for every screen), watches the wall clock against the steady
// one, and hands the reading to whoever shows it.
class HubTick : public QObject {
    Q_OBJECT
public:
    explicit HubTick(const HubCore& core, QObject* parent = nullptr);

    // Ticks once at once, then every TICK_MS, until stopped.
    void start();
    void stop() { timer_.stop(); }
    bool is_running() const { return timer_.isActive() && timer_.interval() == TICK_MS; }
    // One reading now, handed on through `ticked`; tiles that cannot be read now are read afresh
    // on the next tick.
    void tick();

signals:
    void ticked(const zentavo::app::TickReading& reading);

private:
    // Notes a step of the wall clock in the audit log; its size, or none.
    std::optional<double> _watch_clock();

    const HubCore& core_;
    QTimer timer_;
    hub::ClockWatch clock_watch_;
};

} // namespace zentavo::app
