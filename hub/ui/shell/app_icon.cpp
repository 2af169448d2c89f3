#include "hub/ui/shell/app_icon.h"

#include "core/assets.h"

#include <QString>

namespace zentavo::ui {

QIcon application_icon() {
    return QIcon(QString::fromStdString(core::icon_path().string()));
}

} // namespace zentavo::ui
