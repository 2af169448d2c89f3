#pragma once

#include "hub/reports/report_figures.h"

#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

namespace zentavo::ui {

// A bar chart of revenue painted in the console's theme: columns over their categories
// (days, hours) or rows across (PCs, groups, modes), each with its value, the axes captioned.
// With no revenue in any bar it shows a line saying so instead.
class BarChart : public QWidget {
    Q_OBJECT

public:
    enum class Direction { Columns, Rows };

    // The text shown in place of the bars when none holds revenue.
    static QString empty_text();

    BarChart(Direction direction, const QString& value_caption, const QString& category_caption,
             QWidget* parent = nullptr);

    void set_bars(std::vector<hub::FigureBar> bars);
    const std::vector<hub::FigureBar>& bars() const { return bars_; }
    bool shows_empty_state() const;
    // Where the bar at `index` is painted at the chart's current size; empty for a bar of no
    // revenue.
    QRectF bar_rect(std::size_t index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Geometry {
        QRectF plot;           // the bars' area
        std::int64_t axis_top; // the value the far edge of the plot stands for
        std::int64_t step;     // between grid lines
        double label_width;    // of the rows' category labels
    };
    Geometry geometry() const;
    QRectF bar_rect(const Geometry& geometry, std::size_t index) const;
    // The bar's slot along the category axis: where it and its label go.
    QRectF slot(const Geometry& geometry, std::size_t index) const;
    void paint_captions(QPainter& painter, const Geometry& geometry, const QString& above,
                        const QString& below, Qt::Alignment below_alignment) const;
    void paint_columns(QPainter& painter, const Geometry& geometry) const;
    void paint_rows(QPainter& painter, const Geometry& geometry) const;

    Direction direction_;
    QString value_caption_;
    QString category_caption_;
    std::vector<hub::FigureBar> bars_;
};

// hub::compact_amount as a QString.
QString compact_amount(std::int64_t amount);

} // namespace zentavo::ui
