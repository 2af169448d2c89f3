#pragma once

#include <QIcon>

namespace zentavo::ui {

// The application icon from the asset folder: window, tray and header. Null when the file is
// missing or unreadable.
QIcon application_icon();

} // namespace zentavo::ui
