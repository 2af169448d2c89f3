#pragma once

#include <functional>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

class HubMainWindow;
class HubShell;
class RequestsPanel;

// Makes a new request seen at once: its count on the page's sidebar entry, a tray notice, and
// `sound` when the request_sound setting is "1".
void connect_request_alerts(RequestsPanel& page, HubShell& shell, HubMainWindow& window,
                            const hub::Database& store, std::function<void()> sound);

} // namespace zentavo::ui
