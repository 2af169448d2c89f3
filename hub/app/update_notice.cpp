#include "hub/app/update_notice.h"

#include "hub/app/event_log.h"

namespace zentavo::app {

void schedule_update_notice(QObject&, EventLog&, int) {}

} // namespace zentavo::app
