#include "core/crashlog.h"
#include "core/open_file_limit.h"
#include "hub/ui/shell/console.h"

// ZentavoHQ-Server: the operator console. A start-up failure that nothing catches becomes
// "Server-crash.log" and an error box.
int main() {
    // Every agent and browser connection holds a descriptor, as in the headless hub.
    zentavo::core::raise_open_file_limit();
    return zentavo::core::guard(zentavo::ui::hub_entry, "Server");
}
