#pragma once

#include "hub/models.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

class QFrame;

namespace zentavo::ui {

class RowList;

// The "Audit" page: one read-only row per audit event, in the order given (newest first).
class AuditPanel : public QWidget {
    Q_OBJECT

public:
    explicit AuditPanel(QWidget* parent = nullptr);

    // Shows these events. Called every second: the rows are rebuilt only when the events differ
    // from those shown.
    void set_rows(const std::vector<hub::AuditEvent>& events);

    const std::map<std::int64_t, QFrame*>& rows() const;

private:
    RowList* list_;
    std::vector<hub::AuditEvent> shown_;
};

// The local time of an event as "2025-03-05 14:07": 24-hour clock, no seconds.
QString _format_when(double ts);

// "<when> · PC <pc id or —> · <event> · <detail>"; the PC is the store's record id.
QString audit_row_text(const hub::AuditEvent& event);

} // namespace zentavo::ui
