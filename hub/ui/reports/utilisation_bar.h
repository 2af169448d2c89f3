#pragma once

#include "hub/reports/report_figures.h"

#include <QString>
#include <QWidget>

namespace zentavo::ui {

// The share of PC-hours in session as a filled track with its percentage, and the hours and
// PCs it comes from in a line below.
class UtilisationBar : public QWidget {
    Q_OBJECT

public:
    explicit UtilisationBar(QWidget* parent = nullptr);

    void set_utilisation(const hub::Utilisation& utilisation);
    // hub::utilisation_share_text and hub::utilisation_detail_text.
    QString share_text() const;
    QString detail_text() const;
    // The filled part of the track at the widget's current size.
    QRectF filled_rect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF track() const;

    hub::Utilisation utilisation_;
};

} // namespace zentavo::ui
