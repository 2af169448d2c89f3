/*
 * Builds a form above a list of package rows and turns clicks and Enter into signals; it stores no
 * package itself. The optional id in editing_ decides the form's mode: with an id, submitting asks
 * for an update of that package, without one it asks for a new package. A row's Edit button loads
 * the form, while clear_form, called by Cancel or from outside, returns it to adding. set_rows
 * replaces the rows only after a change and leaves the form's fields alone, so a refresh does not
 * disturb typing.
 */
#include "hub/ui/packages/packages_panel.h"

#include "core/billing.h"
#include "core/formatting.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/shared/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zentavo::ui {

namespace {

constexpr int DEFAULT_MINUTES = 60;

QPushButton* new_button(const QString& text, const QString& object_name) {
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    return button;
}

// The page sheet paints "primary" blue whether it can be pressed or not.
QString primary_disabled_style() {
    return QStringLiteral("QPushButton#primary:disabled { background: %1; color: %2; "
                          "border: 1px solid %3; }")
        .arg(QLatin1String(theme::SURFACE), QLatin1String(theme::TEXT_FAINT),
             QLatin1String(theme::BORDER));
}

} // namespace

QString package_row_text(const hub::Package& package) {
    // The name is joined on outside the template, so a name that contains %1 is shown as it is and
    // cannot take the place of the minutes.
    return QString::fromStdString(package.name) + QStringLiteral(" \u2014 %1 min \u00b7 %2")
                                                      .arg(package.minutes)
                                                      .arg(money_text(package.price_pkr));
}

PackagesPanel::PackagesPanel(QWidget* parent)
    : QWidget(parent)
    , form_title_(new QLabel)
    , name_(new QLineEdit)
    , minutes_(new QSpinBox)
    , price_(new QSpinBox)
    , price_label_(new QLabel(currency_caption("Price (%1)")))
    , add_(new_button(QStringLiteral("Add"), QStringLiteral("primary")))
    , cancel_(new_button(QStringLiteral("Cancel"), QStringLiteral("ghost")))
    , list_(new RowList) {
    // The catalogue's own bounds, so that the form never offers what the store would refuse.
    minutes_->setRange(1, int(core::MAX_SESSION_MINUTES));
    price_->setRange(0, int(core::MAX_AMOUNT_PKR));
    name_->setPlaceholderText(QStringLiteral("e.g. Evening 3 hours"));
    form_title_->setObjectName(QStringLiteral("formTitle"));
    form_title_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700;"));
    add_->setStyleSheet(primary_disabled_style());

    QVBoxLayout* column = new_page_column(*this);
    column->addWidget(form_title_);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Minutes"), minutes_);
    form->addRow(price_label_, price_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    form->addRow(buttons);
    column->addLayout(form);
    column->addWidget(list_, 1);

    // A disabled button sends no clicked signal, so this path needs no check of the name; Enter
    // does, and goes through _submit_if_ready.
    connect(add_, &QPushButton::clicked, this, &PackagesPanel::_submit);
    connect(name_, &QLineEdit::returnPressed, this, &PackagesPanel::_submit_if_ready);
    minutes_->installEventFilter(this);
    price_->installEventFilter(this);
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& name) { add_->setEnabled(!name.trimmed().isEmpty()); });
    connect(cancel_, &QPushButton::clicked, this, &PackagesPanel::clear_form);
    clear_form();
}

// Only sends the request: the fields and editing_ stay as they are until clear_form is called. The
// id travels by value, so a handler may call clear_form while the signal is still running.
void PackagesPanel::_submit() {
    if (editing_)
        emit update_requested(*editing_, name_->text(), minutes_->value(), price_->value());
    else
        emit create_requested(name_->text(), minutes_->value(), price_->value());
}

void PackagesPanel::_submit_if_ready() {
    if (add_->isEnabled())
        _submit();
}

// Sees only the two spin boxes, which the constructor registers. The cast to QSpinBox depends on
// that, so a widget of another type must not get this filter. interpretText brings value() up to
// date with the typed text before _submit reads it, and returning true keeps the key from the box.
bool PackagesPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken before the box would read its text itself.
            static_cast<QSpinBox*>(watched)->interpretText();
            _submit_if_ready();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The name must be in its box before _show_mode runs, as the title is taken from there. The title
// then keeps the name the edit began with, whatever is typed later.
void PackagesPanel::edit(const hub::Package& package) {
    editing_ = package.id;
    name_->setText(QString::fromStdString(package.name));
    minutes_->setValue(int(package.minutes));
    price_->setValue(int(package.price_pkr));
    _show_mode();
    name_->setFocus();
}

void PackagesPanel::clear_form() {
    editing_.reset();
    name_->clear();
    minutes_->setValue(DEFAULT_MINUTES);
    price_->setValue(0);
    _show_mode();
}

void PackagesPanel::_show_mode() {
    if (editing_) {
        form_title_->setText(QStringLiteral("Edit \u201c%1\u201d").arg(name_->text()));
        add_->setText(QStringLiteral("Save changes"));
    } else {
        form_title_->setText(QStringLiteral("New package"));
        add_->setText(QStringLiteral("Add"));
    }
    cancel_->setVisible(editing_.has_value());
    // Repeated here because textChanged is silent when the text stays the same, as when clear_form
    // empties a box that is already empty.
    add_->setEnabled(!name_->text().trimmed().isEmpty());
}

// Builds the row for the package's present state only. When an active package is retired, set_rows
// makes a new row with "Reactivate" instead of changing this one.
QFrame* PackagesPanel::_new_row(const hub::Package& package) {
    QFrame* row = new_row_frame();
    auto* line = new QHBoxLayout(row);
    auto* text = new QLabel(package_row_text(package));
    text->setObjectName(QStringLiteral("packageText"));
    line->addWidget(text, 1);
    if (!package.active) {
        text->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::TEXT_FAINT)));
        auto* tag = new QLabel(QStringLiteral("Inactive"));
        tag->setObjectName(QStringLiteral("inactiveTag"));
        tag->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 8px; "
                                          "padding: 2px 8px; font-size: 11px; font-weight: 700;")
                               .arg(QLatin1String(theme::MUTED), QLatin1String(theme::BORDER)));
        line->addWidget(tag);
    }
    QPushButton* edit = new_button(QStringLiteral("Edit"), QStringLiteral("ghost"));
    line->addWidget(edit);
    // The lambda holds its own copy of the package, since the caller's list may be gone by the
    // time of the click. this-> is needed because the local button named edit hides the method.
    connect(edit, &QPushButton::clicked, this, [this, package] { this->edit(package); });
    if (package.active) {
        QPushButton* retire = new_button(QStringLiteral("Deactivate"), QStringLiteral("danger"));
        line->addWidget(retire);
        connect(retire, &QPushButton::clicked, this,
                [this, id = package.id] { emit deactivate_requested(id); });
    } else {
        QPushButton* revive = new_button(QStringLiteral("Reactivate"), QStringLiteral("primary"));
        line->addWidget(revive);
        connect(revive, &QPushButton::clicked, this,
                [this, id = package.id] { emit reactivate_requested(id); });
    }
    return row;
}

void PackagesPanel::set_rows(const std::vector<hub::Package>& packages) {
    // Row texts and the price caption contain the currency, so a new symbol calls for a rebuild
    // even when the packages are equal.
    const std::string& symbol = core::current_symbol();
    if (packages == shown_ && symbol == shown_symbol_)
        return;
    shown_ = packages;
    shown_symbol_ = symbol;
    price_label_->setText(currency_caption("Price (%1)"));
    std::vector<std::pair<std::int64_t, QFrame*>> rows;
    for (const hub::Package& package : packages)
        rows.emplace_back(package.id, _new_row(package));
    list_->replace(rows);
}

const std::map<std::int64_t, QFrame*>& PackagesPanel::rows() const {
    return list_->rows();
}

} // namespace zentavo::ui
