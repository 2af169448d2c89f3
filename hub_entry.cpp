#include "core/crashlog.h"
#include "hub/ui/app.h"

// ZentavoHQ-Server: the operator console. A start-up failure that nothing catches becomes
// "Server-crash.log" and an error box.
int main() {
    return zentavo::core::guard(zentavo::ui::hub_entry, "Server");
}
