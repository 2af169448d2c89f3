#include "hub/ui/shared/store_banner.h"

#include "hub/ui/shared/theme.h"

namespace zentavo::ui {

namespace {

QString capitalized(const std::string& text) {
    QString reason = QString::fromStdString(text);
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return reason;
}

} // namespace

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
    show_failures(failure, std::nullopt);
}

void StoreBanner::show_failures(const std::optional<std::string>& write_failure,
                                const std::optional<std::string>& backup_failure) {
    if (write_failure)
        show_text(store_banner_text(*write_failure));
    else if (backup_failure)
        show_text(backup_banner_text(*backup_failure));
    else
        setVisible(false);
}

void StoreBanner::show_text(const QString& wanted) {
    // Called every second: the same text costs no relayout.
    if (wanted != text())
        setText(wanted);
    setVisible(true);
}

QString backup_banner_text(const std::string& failure) {
    return QStringLiteral("⚠  %1. The data file itself is untouched; the hub tries again at the "
                          "next shift close and the next day.")
        .arg(capitalized(failure));
}

QString store_banner_text(const std::string& failure) {
    const QString reason = capitalized(failure);
    return QStringLiteral("⚠  %1. Changes made now are not saved; free space on its disk or make "
                          "its folder writable, and the hub saves again by itself.")
        .arg(reason);
}

} // namespace zentavo::ui
