#include "hub/ui/reports/utilisation_bar.h"

#include "hub/ui/shared/theme.h"

#include <QPainter>
#include <algorithm>

namespace zentavo::ui {
namespace {

constexpr double SHARE_HEIGHT = 34.0;
constexpr double TRACK_HEIGHT = 14.0;
constexpr double DETAIL_HEIGHT = 20.0;

} // namespace

UtilisationBar::UtilisationBar(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UtilisationBar::set_utilisation(const hub::Utilisation& utilisation) {
    utilisation_ = utilisation;
    update();
}

QString UtilisationBar::share_text() const {
    return QString::fromStdString(hub::utilisation_share_text(utilisation_));
}

QString UtilisationBar::detail_text() const {
    return QString::fromStdString(hub::utilisation_detail_text(utilisation_));
}

QSize UtilisationBar::sizeHint() const {
    return {320, static_cast<int>(SHARE_HEIGHT + TRACK_HEIGHT + DETAIL_HEIGHT + 8)};
}

QRectF UtilisationBar::track() const {
    const QRectF area(contentsRect());
    return {area.left(), area.top() + SHARE_HEIGHT, area.width(), TRACK_HEIGHT};
}

QRectF UtilisationBar::filled_rect() const {
    QRectF filled = track();
    filled.setWidth(filled.width() * std::clamp(utilisation_.share(), 0.0, 1.0));
    return filled;
}

void UtilisationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(contentsRect());
    QFont share_font = font();
    share_font.setPixelSize(utilisation_.service_hours > 0.0 ? 26 : 13);
    share_font.setBold(utilisation_.service_hours > 0.0);
    painter.setFont(share_font);
    painter.setPen(
        QColor(QLatin1String(utilisation_.service_hours > 0.0 ? theme::TEXT : theme::MUTED)));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), SHARE_HEIGHT),
                     Qt::AlignLeft | Qt::AlignVCenter, share_text());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QLatin1String(theme::SURFACE_3)));
    painter.drawRoundedRect(track(), TRACK_HEIGHT / 2, TRACK_HEIGHT / 2);
    if (filled_rect().width() > 0.0) {
        painter.setBrush(QColor(QLatin1String(theme::ACCENT)));
        painter.drawRoundedRect(filled_rect(), TRACK_HEIGHT / 2, TRACK_HEIGHT / 2);
    }
    QFont detail_font = font();
    detail_font.setPixelSize(12);
    painter.setFont(detail_font);
    painter.setPen(QColor(QLatin1String(theme::MUTED)));
    painter.drawText(QRectF(area.left(), track().bottom() + 4, area.width(), DETAIL_HEIGHT),
                     Qt::AlignLeft | Qt::AlignVCenter, detail_text());
}

} // namespace zentavo::ui
