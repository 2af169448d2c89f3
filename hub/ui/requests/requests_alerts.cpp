/*
 * Wires the requests page's signals to the sidebar count, the tray notice and the optional sound.
 */
#include "hub/ui/requests/requests_alerts.h"

#include "hub/store/database.h"
#include "hub/ui/requests/requests_panel.h"
#include "hub/ui/shell/main_window.h"
#include "hub/ui/shell/shell.h"

#include <exception>

namespace zentavo::ui {

namespace {

bool sound_wanted(const hub::Database& store) {
    try {
        return store.get_setting("request_sound", "0") == "1";
    } catch (const std::exception&) {
        return false; // a store that cannot be read must not keep the notice from showing
    }
}

} // namespace

// The shell, page, window and store are captured by reference, so the store must outlive the
// connection. The setting is read again at each notice, so a change applies from the next one;
// with an empty `sound` it is not read.
void connect_request_alerts(RequestsPanel& page, HubShell& shell, HubMainWindow& window,
                            const hub::Database& store, std::function<void()> sound) {
    QObject::connect(&page, &RequestsPanel::count_changed, &shell,
                     [&shell, &page](int count) { shell.set_page_count(&page, count); });
    QObject::connect(&page, &RequestsPanel::arrived, &window,
                     [&window, &store, sound = std::move(sound)](const QString& notice) {
                         window.notify(QStringLiteral("More time requested"), notice);
                         if (sound && sound_wanted(store))
                             sound();
                     });
}

} // namespace zentavo::ui
