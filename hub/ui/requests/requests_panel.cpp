/*
 * Keeps a live list of waiting requests on screen and reports what changed in it. Each set_rows
 * call compares the given requests with the rows already there, removes, adds or refreshes widgets
 * in place, then emits the new count and a notice for the arrivals. Button clicks leave as signals
 * carrying the PC id; the row itself goes only when a later set_rows no longer names its PC.
 */
#include "hub/ui/requests/requests_panel.h"

#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace zentavo::ui {

// One request: the PC, "+<minutes> min requested" and the age, then "Approve" and "Deny".
class RequestRow : public QFrame {
public:
    RequestRow()
        : pc_(new QLabel)
        , minutes_(new QLabel)
        , age_(new QLabel)
        , approve(new QPushButton(QStringLiteral("Approve")))
        , deny(new QPushButton(QStringLiteral("Deny"))) {
        setObjectName(QStringLiteral("row"));
        setAttribute(Qt::WA_StyledBackground);
        pc_->setObjectName(QStringLiteral("requestPc"));
        pc_->setStyleSheet(QStringLiteral("font-weight: 700;"));
        minutes_->setObjectName(QStringLiteral("requestMinutes"));
        age_->setObjectName(QStringLiteral("requestAge"));
        age_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
        approve->setObjectName(QStringLiteral("primary"));
        deny->setObjectName(QStringLiteral("danger"));
        auto* line = new QHBoxLayout(this);
        line->setSpacing(14);
        line->addWidget(pc_);
        line->addWidget(minutes_);
        line->addWidget(age_);
        line->addStretch(1);
        line->addWidget(approve);
        line->addWidget(deny);
    }

    // Texts are set only when they change: the age is brought up to date every second.
    void show_request(const controllers::WaitingRequest& request) {
        set_if_changed(pc_, QString::fromStdString(request.pc_title));
        set_if_changed(minutes_, QStringLiteral("+%1 min requested").arg(request.minutes));
        set_if_changed(age_, QString::fromStdString(controllers::time_ago(request.waited_seconds)));
        arrival = request.arrival;
    }

    // Mark of the request last shown in this row. set_rows compares it to tell a request that
    // replaced an earlier one of the same PC from the same request given again.
    std::uint64_t arrival = 0;
    QLabel* pc_;
    QLabel* minutes_;
    QLabel* age_;
    QPushButton* approve;
    QPushButton* deny;

private:
    static void set_if_changed(QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    }
};

// Expects at least one request: an empty list would take the plural form and read "0 requests for
// more time: ." set_rows calls it only when something arrived.
QString request_notice(const std::vector<controllers::WaitingRequest>& arrived) {
    if (arrived.size() == 1)
        return QStringLiteral("%1 asks for %2 more minutes.")
            .arg(QString::fromStdString(arrived.front().pc_title))
            .arg(arrived.front().minutes);
    QStringList each;
    for (const controllers::WaitingRequest& request : arrived)
        each << QStringLiteral("%1 (+%2 min)")
                    .arg(QString::fromStdString(request.pc_title))
                    .arg(request.minutes);
    return QStringLiteral("%1 requests for more time: %2.")
        .arg(arrived.size())
        .arg(each.join(QStringLiteral(", ")));
}

RequestsPanel::RequestsPanel(QWidget* parent)
    : QWidget(parent)
    , empty_state_(new QLabel(QStringLiteral(
          "Nothing to approve. When a customer asks for more time from their PC, the request "
          "shows here.")))
    , list_(new QVBoxLayout) {
    QVBoxLayout* column = new_page_column(*this);
    empty_state_->setObjectName(QStringLiteral("emptyState"));
    empty_state_->setWordWrap(true);
    empty_state_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(QLatin1String(theme::MUTED)));
    column->addWidget(empty_state_);

    const ScrollingColumn scrolling = new_scrolling_column();
    scrolling.column->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(RowList::SPACING);
    scrolling.column->addLayout(list_);
    // The stretch after the list takes the spare height, so a few rows stay together at the top.
    scrolling.column->addStretch(1);
    column->addWidget(scrolling.area, 1);
}

// With rows for PCs 5 and 6 shown, a call with 6 and 9 removes 5, refreshes 6 and appends 9. The
// row count is 2 before and after, so count_changed stays silent while arrived names PC 9.
void RequestsPanel::set_rows(const std::vector<controllers::WaitingRequest>& requests) {
    const std::size_t count_before = rows_.size();
    std::map<std::int64_t, const controllers::WaitingRequest*> given;
    for (const controllers::WaitingRequest& request : requests)
        given[request.pc_id] = &request;
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (given.contains(it->first)) {
            ++it;
            continue;
        }
        // removeWidget only takes the row out of the layout; it is still a child widget. Hiding it
        // clears it from view at once, and deleteLater keeps it alive until control returns to the
        // event loop, because this call may run inside a click of the row's own button.
        list_->removeWidget(it->second);
        it->second->hide();
        it->second->deleteLater();
        // frames_ holds the same keys as rows_ and must lose this one too. It goes first because
        // the key is read through `it`, which the next line invalidates.
        frames_.erase(it->first);
        it = rows_.erase(it);
    }

    std::vector<controllers::WaitingRequest> arrivals;
    for (const controllers::WaitingRequest& request : requests) {
        auto found = rows_.find(request.pc_id);
        if (found == rows_.end()) {
            auto* row = new RequestRow;
            connect(row->approve, &QPushButton::clicked, this,
                    [this, pc_id = request.pc_id] { emit approve_requested(pc_id); });
            connect(row->deny, &QPushButton::clicked, this,
                    [this, pc_id = request.pc_id] { emit deny_requested(pc_id); });
            list_->addWidget(row);
            found = rows_.emplace(request.pc_id, row).first;
            frames_.emplace(request.pc_id, row);
            arrivals.push_back(request);
        } else if (found->second->arrival != request.arrival) {
            // Same PC but another arrival: a new request took the shown one's place. The
            // comparison has to come before show_request, which overwrites the stored arrival.
            arrivals.push_back(request);
        }
        found->second->show_request(request);
    }

    empty_state_->setVisible(rows_.empty());
    if (rows_.size() != count_before)
        emit count_changed(int(rows_.size()));
    if (!arrivals.empty())
        emit arrived(request_notice(arrivals));
}

// Walks the layout because the maps are sorted by PC id, while the layout keeps the order of
// appending: PC 9 added before PC 5 comes back as 9, 5.
std::vector<QFrame*> RequestsPanel::shown() const {
    std::vector<QFrame*> frames;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* frame = qobject_cast<QFrame*>(list_->itemAt(i)->widget()))
            frames.push_back(frame);
    return frames;
}

} // namespace zentavo::ui
