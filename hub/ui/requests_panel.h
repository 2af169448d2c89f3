#pragma once

#include "hub/ui/requests.h"

#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

class QFrame;

namespace zentavo::ui {

class RowList;

// The "Requests" page: one row per pending extension request with "Approve" and "Deny".
class RequestsPanel : public QWidget {
    Q_OBJECT

public:
    explicit RequestsPanel(QWidget* parent = nullptr);

    // Shows these requests in the given order. Called every second: the rows are rebuilt only
    // when the requests differ from those shown.
    void set_rows(const std::vector<PendingRequest>& requests);

    const std::map<std::int64_t, QFrame*>& rows() const;

signals:
    void approve_requested(std::int64_t pc_id);
    void deny_requested(std::int64_t pc_id);

private:
    RowList* list_;
    std::vector<PendingRequest> shown_;
};

} // namespace zentavo::ui
