#pragma once

#include "hub/controllers/requests_controller.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace zentavo::ui {

class RequestRow;

// The "Requests" page: one row per pending extension request, naming the PC, the minutes asked
// for and how long ago, with "Approve" and "Deny". Rows keep their widget and their place while
// others come and go, so a button under the pointer or in focus stays where it is.
class RequestsPanel : public QWidget {
    Q_OBJECT

public:
    explicit RequestsPanel(QWidget* parent = nullptr);

    // Called every second with the requests in their order. Rows of requests that went are
    // removed, rows that stay are brought up to date where they are, rows of new PCs are
    // appended. Emits arrived when a request was not shown before (a replacing one included),
    // and count_changed when the number of rows changes.
    void set_rows(const std::vector<controllers::WaitingRequest>& requests);

    const std::map<std::int64_t, QFrame*>& rows() const { return frames_; }
    // The rows' widgets in the order shown.
    std::vector<QFrame*> shown() const;
    QLabel* empty_state() const { return empty_state_; }

signals:
    void approve_requested(std::int64_t pc_id);
    void deny_requested(std::int64_t pc_id);
    // A notice for the operator about the requests that just arrived.
    void arrived(const QString& notice);
    void count_changed(int count);

private:
    QLabel* empty_state_;
    QVBoxLayout* list_;
    std::map<std::int64_t, RequestRow*> rows_;
    std::map<std::int64_t, QFrame*> frames_;
};

// "PC 5 · Station 5 asks for 30 more minutes." for one request; for several,
// "3 requests for more time: PC 5 · Station 5 (+30 min), PC 6 (+15 min), Station 9 (+60 min)."
QString request_notice(const std::vector<controllers::WaitingRequest>& arrived);

} // namespace zentavo::ui
