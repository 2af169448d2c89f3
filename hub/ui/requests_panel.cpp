/*
 * Shows pending requests as a list of rows and turns clicks on their buttons into signals carrying
 * the PC id. set_rows compares the given requests with the last ones shown and, on a difference,
 * builds a full new set of rows for the list.
 */
#include "hub/ui/requests_panel.h"

#include "hub/ui/panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::ui {

namespace {

// One request: "PC <record id>: +<minutes> min requested", then "Approve" and "Deny".
class RequestRow : public QFrame {
public:
    RequestRow(std::int64_t pc_id, std::int64_t minutes)
        : approve(new QPushButton(QStringLiteral("Approve")))
        , deny(new QPushButton(QStringLiteral("Deny"))) {
        setObjectName(QStringLiteral("row"));
        setAttribute(Qt::WA_StyledBackground);
        auto* line = new QHBoxLayout(this);
        line->addWidget(
            new QLabel(QStringLiteral("PC %1: +%2 min requested").arg(pc_id).arg(minutes)), 1);
        approve->setObjectName(QStringLiteral("primary"));
        deny->setObjectName(QStringLiteral("danger"));
        line->addWidget(approve);
        line->addWidget(deny);
    }

    QPushButton* approve;
    QPushButton* deny;
};

} // namespace

RequestsPanel::RequestsPanel(QWidget* parent)
    : QWidget(parent)
    , list_(new RowList) {
    QVBoxLayout* column = new_page_column(*this);
    column->addWidget(list_);
}

void RequestsPanel::set_rows(const std::vector<PendingRequest>& requests) {
    // Compares ids, minutes and order. Without this return the rows would be replaced every
    // second, and a button could vanish between press and release. A change from 30 to 45 minutes
    // for one PC rebuilds all the rows. shown_ starts empty, so a first call without requests does
    // nothing.
    if (requests == shown_)
        return;
    shown_ = requests;
    std::vector<std::pair<std::int64_t, QFrame*>> rows;
    for (const auto& [pc_id, minutes] : requests) {
        auto* row = new RequestRow(pc_id, minutes);
        connect(row->approve, &QPushButton::clicked, this,
                [this, pc_id] { emit approve_requested(pc_id); });
        connect(row->deny, &QPushButton::clicked, this,
                [this, pc_id] { emit deny_requested(pc_id); });
        rows.emplace_back(pc_id, row);
    }
    list_->replace(rows);
}

const std::map<std::int64_t, QFrame*>& RequestsPanel::rows() const {
    return list_->rows();
}

} // namespace zentavo::ui
