#include "hub/ui/audit_panel.h"

#include "hub/local_time.h"
#include "hub/ui/panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zentavo::ui {

// Each part is padded with zeros, so month 3 and hour 9 give "03" and "09" and the times line up.
// Seconds are dropped.
QString _format_when(double ts) {
    const hub::LocalDateTime when = hub::to_local(ts);
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(when.year, 4, 10, QLatin1Char('0'))
        .arg(when.month, 2, 10, QLatin1Char('0'))
        .arg(when.day, 2, 10, QLatin1Char('0'))
        .arg(when.hour, 2, 10, QLatin1Char('0'))
        .arg(when.minute, 2, 10, QLatin1Char('0'));
}

QString audit_row_text(const hub::AuditEvent& event) {
    const QString pc = event.pc_id ? QString::number(*event.pc_id) : QStringLiteral("\u2014");
    return _format_when(event.ts) + QStringLiteral(" \u00b7 PC ") + pc +
           QStringLiteral(" \u00b7 ") + QString::fromStdString(event.event) +
           QStringLiteral(" \u00b7 ") + QString::fromStdString(event.detail.value_or(""));
}

AuditPanel::AuditPanel(QWidget* parent)
    : QWidget(parent)
    , list_(new RowList) {
    QVBoxLayout* column = new_page_column(*this);
    column->addWidget(list_);
}

void AuditPanel::set_rows(const std::vector<hub::AuditEvent>& events) {
    if (events == shown_)
        return;
    shown_ = events;
    std::vector<std::pair<std::int64_t, QFrame*>> rows;
    rows.reserve(events.size());
    for (const hub::AuditEvent& event : events) {
        QFrame* row = new_row_frame();
        auto* line = new QHBoxLayout(row);
        line->addWidget(new QLabel(audit_row_text(event)));
        rows.emplace_back(event.id, row);
    }
    list_->replace(rows);
}

const std::map<std::int64_t, QFrame*>& AuditPanel::rows() const {
    return list_->rows();
}

} // namespace zentavo::ui
