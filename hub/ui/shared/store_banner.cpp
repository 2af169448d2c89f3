#include "hub/ui/shared/store_banner.h"

#include "hub/ui/shared/theme.h"

namespace zentavo::ui {

StoreBanner::StoreBanner(QWidget* parent)
    : QLabel(parent) {
    setObjectName("storeBanner");
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleSheet(QStringLiteral("QLabel#storeBanner { background: %1; color: %2; "
                                 "font-weight: 700; padding: 10px 20px; }")
                      .arg(QLatin1String(theme::DANGER), QLatin1String(theme::BG)));
    hide();
}

void StoreBanner::show_failure(const std::optional<std::string>& failure) {
    if (!failure) {
        setVisible(false);
        return;
    }
    const QString wanted = store_banner_text(*failure);
    // Called every second: the same text costs no relayout.
    if (wanted != text())
        setText(wanted);
    setVisible(true);
}

QString store_banner_text(const std::string& failure) {
    QString reason = QString::fromStdString(failure);
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return QStringLiteral("⚠  %1. Changes made now are not saved; free space on its disk or make "
                          "its folder writable, and the hub saves again by itself.")
        .arg(reason);
}

} // namespace zentavo::ui
