#include "hub/ui/reports/bar_chart.h"

#include "hub/reports/chart_scale.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/theme.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace zentavo::ui {
namespace {

constexpr double CAPTION_HEIGHT = 18.0;
constexpr double VALUE_LABEL_HEIGHT = 16.0;
constexpr double CATEGORY_LABEL_HEIGHT = 16.0;
constexpr double ROW_HEIGHT = 24.0;
constexpr double COLUMNS_HEIGHT = 240.0;
constexpr double EMPTY_HEIGHT = 90.0;
// A bar fills this share of its slot; the rest is the gap to its neighbour.
constexpr double BAR_SHARE = 0.72;
constexpr double TEXT_GAP = 6.0;

std::int64_t largest_revenue(const std::vector<hub::FigureBar>& bars) {
    std::int64_t largest = 0;
    for (const hub::FigureBar& bar : bars)
        largest = std::max(largest, bar.revenue_pkr);
    return largest;
}

QColor token(const char* color) {
    return QColor(QLatin1String(color));
}

// The bar that sums the rest of a list in a quieter colour, so that it does not read as the top.
QColor bar_colour(const hub::FigureBar& bar) {
    return token(bar.folded ? theme::MUTED : theme::ACCENT);
}

QFont sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

QString compact_amount(std::int64_t amount) {
    return QString::fromStdString(hub::compact_amount(amount));
}

QString BarChart::empty_text() {
    return QString::fromUtf8(hub::NO_SESSIONS_TEXT);
}

BarChart::BarChart(Direction direction, const QString& value_caption,
                   const QString& category_caption, QWidget* parent)
    : QWidget(parent)
    , direction_(direction)
    , value_caption_(value_caption)
    , category_caption_(category_caption) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(sized(font(), 11));
}

void BarChart::set_bars(std::vector<hub::FigureBar> bars) {
    bars_ = std::move(bars);
    updateGeometry();
    update();
}

bool BarChart::shows_empty_state() const {
    return largest_revenue(bars_) <= 0;
}

QSize BarChart::sizeHint() const {
    if (shows_empty_state())
        return {320, static_cast<int>(EMPTY_HEIGHT)};
    if (direction_ == Direction::Columns)
        return {480, static_cast<int>(COLUMNS_HEIGHT)};
    return {320, static_cast<int>(2 * CAPTION_HEIGHT + ROW_HEIGHT * bars_.size() + 4)};
}

QSize BarChart::minimumSizeHint() const {
    return {200, sizeHint().height()};
}

BarChart::Geometry BarChart::geometry() const {
    const QFontMetricsF metrics(font());
    const std::int64_t largest = largest_revenue(bars_);
    Geometry g{QRectF(contentsRect()), hub::axis_top(largest), hub::grid_step(largest), 0.0};
    if (direction_ == Direction::Columns) {
        const double axis_labels = metrics.horizontalAdvance(compact_amount(g.axis_top)) + TEXT_GAP;
        g.plot.adjust(axis_labels, CAPTION_HEIGHT + VALUE_LABEL_HEIGHT, -4.0,
                      -(CATEGORY_LABEL_HEIGHT + CAPTION_HEIGHT));
        return g;
    }
    double labels = 0.0;
    double values = 0.0;
    for (const hub::FigureBar& bar : bars_) {
        labels = std::max(labels, metrics.horizontalAdvance(QString::fromStdString(bar.label)));
        values = std::max(values, metrics.horizontalAdvance(money_text(bar.revenue_pkr)));
    }
    g.label_width = std::min(labels + TEXT_GAP, g.plot.width() * 0.4);
    // Rows reach their value only, so the longest bar ends at the largest revenue.
    g.axis_top = std::max<std::int64_t>(largest, 1);
    g.plot.adjust(g.label_width, CAPTION_HEIGHT, -(values + TEXT_GAP), -CAPTION_HEIGHT);
    return g;
}

QRectF BarChart::slot(const Geometry& g, std::size_t index) const {
    const double count = static_cast<double>(std::max<std::size_t>(bars_.size(), 1));
    if (direction_ == Direction::Columns) {
        const double width = g.plot.width() / count;
        return {g.plot.left() + width * static_cast<double>(index), g.plot.top(), width,
                g.plot.height()};
    }
    return {g.plot.left(), g.plot.top() + ROW_HEIGHT * static_cast<double>(index), g.plot.width(),
            ROW_HEIGHT};
}

QRectF BarChart::bar_rect(const Geometry& g, std::size_t index) const {
    const hub::FigureBar& bar = bars_.at(index);
    if (bar.revenue_pkr <= 0)
        return {};
    const QRectF s = slot(g, index);
    const double share = static_cast<double>(bar.revenue_pkr) / static_cast<double>(g.axis_top);
    if (direction_ == Direction::Columns) {
        const double width = std::max(1.0, s.width() * BAR_SHARE);
        const double height = s.height() * share;
        return {s.center().x() - width / 2.0, s.bottom() - height, width, height};
    }
    const double height = s.height() * BAR_SHARE;
    return {s.left(), s.center().y() - height / 2.0, s.width() * share, height};
}

QRectF BarChart::bar_rect(std::size_t index) const {
    return bar_rect(geometry(), index);
}

void BarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (shows_empty_state()) {
        painter.setPen(token(theme::MUTED));
        painter.setFont(sized(font(), 13));
        painter.drawText(contentsRect(), Qt::AlignCenter, empty_text());
        return;
    }
    const Geometry g = geometry();
    if (direction_ == Direction::Columns)
        paint_columns(painter, g);
    else
        paint_rows(painter, g);
}

// One caption over the chart at its left, the other under the plot.
void BarChart::paint_captions(QPainter& painter, const Geometry& g, const QString& above,
                              const QString& below, Qt::Alignment below_alignment) const {
    const QRectF area(contentsRect());
    painter.setPen(token(theme::MUTED));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), CAPTION_HEIGHT),
                     Qt::AlignLeft | Qt::AlignVCenter, above);
    painter.drawText(
        QRectF(g.plot.left(), area.bottom() - CAPTION_HEIGHT, g.plot.width(), CAPTION_HEIGHT),
        static_cast<int>(below_alignment), below);
}

void BarChart::paint_columns(QPainter& painter, const Geometry& g) const {
    const QFontMetricsF metrics(font());
    const QRectF area(contentsRect());
    paint_captions(painter, g, value_caption_, category_caption_, Qt::AlignCenter);
    // Grid lines with their values, then the bars over them.
    for (std::int64_t value = 0; value <= g.axis_top; value += g.step) {
        const double y = g.plot.bottom() - g.plot.height() * static_cast<double>(value) /
                                               static_cast<double>(g.axis_top);
        painter.setPen(QPen(token(value == 0 ? theme::TEXT_FAINT : theme::SURFACE_3), 1.0));
        painter.drawLine(QPointF(g.plot.left(), y), QPointF(g.plot.right(), y));
        painter.setPen(token(theme::MUTED));
        painter.drawText(QRectF(area.left(), y - 8.0, g.plot.left() - area.left() - TEXT_GAP, 16.0),
                         Qt::AlignRight | Qt::AlignVCenter, compact_amount(value));
    }
    // Category labels as many as fit side by side, always the first.
    double widest = 0.0;
    for (const hub::FigureBar& bar : bars_)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(bar.label)));
    const double slot_width = slot(g, 0).width();
    const auto label_every =
        static_cast<std::size_t>(std::max(1.0, std::ceil((widest + TEXT_GAP) / slot_width)));
    // Values over every bar or over none: a few would read as the only ones that matter.
    bool values_fit = true;
    for (const hub::FigureBar& bar : bars_)
        values_fit =
            values_fit && metrics.horizontalAdvance(compact_amount(bar.revenue_pkr)) <= slot_width;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const QRectF s = slot(g, i);
        const QRectF bar = bar_rect(g, i);
        if (!bar.isEmpty()) {
            painter.fillRect(bar, bar_colour(bars_[i]));
            if (values_fit) {
                painter.setPen(token(theme::TEXT));
                painter.drawText(
                    QRectF(s.left(), bar.top() - VALUE_LABEL_HEIGHT, s.width(), VALUE_LABEL_HEIGHT),
                    Qt::AlignHCenter | Qt::AlignBottom, compact_amount(bars_[i].revenue_pkr));
            }
        }
        if (i % label_every == 0) {
            painter.setPen(token(theme::MUTED));
            painter.drawText(QRectF(s.center().x() - widest, g.plot.bottom() + 2.0, 2 * widest,
                                    CATEGORY_LABEL_HEIGHT),
                             Qt::AlignHCenter | Qt::AlignTop,
                             QString::fromStdString(bars_[i].label));
        }
    }
}

void BarChart::paint_rows(QPainter& painter, const Geometry& g) const {
    const QRectF area(contentsRect());
    paint_captions(painter, g, category_caption_, value_caption_, Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetricsF metrics(font());
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const QRectF s = slot(g, i);
        const QRectF bar = bar_rect(g, i);
        painter.setPen(token(theme::TEXT));
        painter.drawText(QRectF(area.left(), s.top(), g.label_width - TEXT_GAP, s.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(QString::fromStdString(bars_[i].label), Qt::ElideRight,
                                            g.label_width - TEXT_GAP));
        const double bar_end = bar.isEmpty() ? s.left() : bar.right();
        if (!bar.isEmpty())
            painter.fillRect(bar, bar_colour(bars_[i]));
        painter.drawText(QRectF(bar_end + TEXT_GAP, s.top(), area.right() - bar_end, s.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, money_text(bars_[i].revenue_pkr));
    }
}

// The exact figures of the bar under the pointer.
bool BarChart::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip || shows_empty_state())
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const Geometry g = geometry();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        if (slot(g, i).contains(help->pos())) {
            const hub::FigureBar& bar = bars_[i];
            QToolTip::showText(
                help->globalPos(),
                QStringLiteral("%1: %2, %3 sessions")
                    .arg(QString::fromStdString(bar.label), money_text(bar.revenue_pkr))
                    .arg(bar.sessions),
                this);
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace zentavo::ui
