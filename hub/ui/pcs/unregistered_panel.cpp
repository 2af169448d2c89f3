#include "hub/ui/pcs/unregistered_panel.h"

#include "hub/common/whole_number.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <optional>
#include <unordered_set>

namespace zentavo::ui {

std::optional<QString> number_refusal(const QString& text) {
    if (text.trimmed().isEmpty())
        return QStringLiteral("The number box is empty, so nothing was changed. Type the PC's "
                              "number (for example 5), then try again.");
    if (!hub::whole_number_in(text.toStdString()))
        return QStringLiteral("\"%1\" is not a number, so nothing was changed. Type a whole "
                              "number (for example 5), then try again.")
            .arg(text);
    return std::nullopt;
}

std::optional<std::int64_t> typed_number(const QString& text) {
    return hub::whole_number_in(text.toStdString());
}

UnregisteredPanel::UnregisteredPanel(QWidget* parent)
    : QWidget(parent)
    , empty_state_(new QLabel(QStringLiteral(
          "No new gaming PCs waiting. A PC appears here the first time its ZentavoHQ Agent "
          "connects \u2014 give it a number and name, then Assign.")))
    , cards_(new QVBoxLayout) {
    style_as_page(*this);
    empty_state_->setObjectName(QStringLiteral("emptyState"));
    empty_state_->setWordWrap(true);
    empty_state_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(QLatin1String(theme::MUTED)));

    // The cards scroll: a room's worth of PCs may connect for the first time together.
    const ScrollingColumn scrolling = new_scrolling_column();
    QVBoxLayout* column = scrolling.column;
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(empty_state_);
    cards_->setSpacing(10);
    column->addLayout(cards_);
    column->addStretch(1);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scrolling.area);
}

void UnregisteredPanel::set_rows(const std::vector<hub::PC>& pcs) {
    std::unordered_set<std::int64_t> given;
    for (const hub::PC& pc : pcs)
        given.insert(pc.id);

    for (auto it = rows_.begin(); it != rows_.end();) {
        if (given.contains(it->first)) {
            ++it;
            continue;
        }
        QFrame* gone = it->second;
        it = rows_.erase(it);
        cards_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    for (const hub::PC& pc : pcs) {
        if (rows_.contains(pc.id))
            continue;
        QFrame* card = _new_card(pc);
        rows_[pc.id] = card;
        cards_->addWidget(card);
    }
    empty_state_->setVisible(rows_.empty());
}

QFrame* UnregisteredPanel::_new_card(const hub::PC& pc) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("newcard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(CARD_MAX_WIDTH);
    card->setStyleSheet(QStringLiteral("QFrame#newcard { background: %1; border: 1px solid %2; "
                                       "border-radius: 12px; }")
                            .arg(QLatin1String(theme::PANEL), QLatin1String(theme::BORDER)));

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(9);
    // The host name is what the operator recognises; the MAC tells two same-named PCs apart.
    QStringList head_parts{QStringLiteral("New gaming PC")};
    if (!pc.hostname.empty())
        head_parts << QString::fromStdString(pc.hostname);
    head_parts << QString::fromStdString(pc.mac);
    auto* head = new QLabel(head_parts.join(QStringLiteral("  \u00b7  ")));
    head->setObjectName(QStringLiteral("cardHead"));
    head->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                            .arg(QLatin1String(theme::MUTED)));
    column->addWidget(head);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* number = new QLineEdit;
    number->setObjectName(QStringLiteral("number"));
    number->setPlaceholderText(QStringLiteral("No."));
    number->setFixedWidth(72);
    number->setValidator(new QIntValidator(number));
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("Name (e.g. Station 1)"));
    auto* assign = new QPushButton(QStringLiteral("Assign"));
    assign->setObjectName(QStringLiteral("primary"));
    line->addWidget(number);
    line->addWidget(name, 1);
    line->addWidget(assign);
    column->addLayout(line);

    connect(assign, &QPushButton::clicked, this, [this, pc_id = pc.id, number, name] {
        if (const std::optional<QString> refusal = number_refusal(number->text())) {
            prompts_.warn(this, QStringLiteral("PC not assigned"), *refusal);
            return;
        }
        emit assign_requested(pc_id, *typed_number(number->text()), name->text());
    });
    return card;
}

} // namespace zentavo::ui
