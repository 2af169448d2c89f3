#pragma once

#include <QObject>

namespace zentavo::app {

class EventLog;

// The windowless hub's side of the self-update: once, `delay_ms` after the call, checks for a
// newer release with the hub's update configuration on a worker thread (the event loop never
// waits for the network) and writes one line to `log`: the newer version and that the console
// installs it, or why the check failed; nothing when this copy is current. It never downloads or
// installs anything: that waits for an operator at the console. Dropped when `context` goes.
void schedule_update_notice(QObject& context, EventLog& log, int delay_ms);

} // namespace zentavo::app
