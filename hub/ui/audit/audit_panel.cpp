#include "hub/ui/audit/audit_panel.h"

#include "hub/audit/audit_sentence.h"
#include "hub/common/clock.h"
#include "hub/common/local_time.h"
#include "hub/ui/shared/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentavo::ui {

namespace {

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(theme::MUTED)));
    return label;
}

QFrame* line_row(const hub::AuditLine& line) {
    QFrame* row = new_row_frame();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(16);
    QLabel* when = caption(_format_when(line.event.ts));
    when->setMinimumWidth(when->sizeHint().width());
    auto* sentence = new QLabel(QString::fromStdString(line.sentence));
    sentence->setWordWrap(true);
    sentence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(when, 0, Qt::AlignTop);
    layout->addWidget(sentence, 1);
    return row;
}

} // namespace

QString _format_when(double ts) {
    const hub::LocalDateTime when = hub::to_local(ts);
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(when.year, 4, 10, QLatin1Char('0'))
        .arg(when.month, 2, 10, QLatin1Char('0'))
        .arg(when.day, 2, 10, QLatin1Char('0'))
        .arg(when.hour, 2, 10, QLatin1Char('0'))
        .arg(when.minute, 2, 10, QLatin1Char('0'));
}

AuditPanel::AuditPanel(QWidget* parent, const std::function<double()>& now)
    : QWidget(parent)
    , day_edit_(new QDateEdit)
    , all_days_box_(new QCheckBox(QStringLiteral("All days")))
    , pc_box_(new QComboBox)
    , kind_box_(new QComboBox)
    , export_button_(new QPushButton(QStringLiteral("Export CSV")))
    , status_label_(caption(QString()))
    , list_(new RowList)
    , more_button_(new QPushButton(QStringLiteral("Show more"))) {
    const hub::LocalDateTime today = hub::to_local(hub::clock_or_system(now)());
    day_edit_->setCalendarPopup(true);
    day_edit_->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    day_edit_->setDate(QDate(today.year, today.month, today.day));
    all_days_box_->setChecked(true);
    day_edit_->setEnabled(false);
    pc_box_->addItem(QStringLiteral("All PCs"));
    pc_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    kind_box_->addItem(QStringLiteral("All kinds"));
    for (const hub::AuditKindInfo& kind : hub::audit_kinds())
        kind_box_->addItem(QString::fromUtf8(kind.label));
    export_button_->setObjectName(QStringLiteral("primary"));
    more_button_->hide();

    QVBoxLayout* column = new_page_column(*this);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(caption(QStringLiteral("Day")));
    controls->addWidget(day_edit_);
    controls->addWidget(all_days_box_);
    controls->addSpacing(12);
    controls->addWidget(caption(QStringLiteral("PC")));
    controls->addWidget(pc_box_);
    controls->addSpacing(12);
    controls->addWidget(caption(QStringLiteral("Kind")));
    controls->addWidget(kind_box_);
    controls->addStretch(1);
    controls->addWidget(export_button_);
    column->addLayout(controls);
    column->addWidget(status_label_);
    column->addWidget(list_, 1);
    auto* more_row = new QHBoxLayout;
    more_row->addStretch(1);
    more_row->addWidget(more_button_);
    more_row->addStretch(1);
    column->addLayout(more_row);

    connect(day_edit_, &QDateEdit::dateChanged, this, [this] {
        // Picking a day means that day; the box's own signal then asks for the lines.
        if (all_days_box_->isChecked())
            all_days_box_->setChecked(false);
        else
            _filter_changed();
    });
    connect(all_days_box_, &QCheckBox::toggled, this, [this](bool all) {
        day_edit_->setEnabled(!all);
        _filter_changed();
    });
    connect(pc_box_, &QComboBox::currentIndexChanged, this, &AuditPanel::_filter_changed);
    connect(kind_box_, &QComboBox::currentIndexChanged, this, &AuditPanel::_filter_changed);
    connect(export_button_, &QPushButton::clicked, this, &AuditPanel::export_requested);
    connect(more_button_, &QPushButton::clicked, this, [this] {
        limit_ += PAGE_SIZE;
        shown_latest_id_.reset();
        emit query_changed();
    });
}

void AuditPanel::_filter_changed() {
    limit_ = PAGE_SIZE;
    shown_latest_id_.reset();
    emit query_changed();
}

hub::AuditFilter AuditPanel::filter() const {
    hub::AuditFilter filter;
    if (!all_days_box_->isChecked()) {
        const QDate day = day_edit_->date();
        filter.from = hub::local_midnight(day.year(), day.month(), day.day());
        filter.until = hub::local_midnight(day.year(), day.month(), day.day() + 1);
    }
    // The first item of each box is "All ...".
    if (pc_box_->currentIndex() > 0)
        filter.pc_id = pc_box_->currentData().toLongLong();
    if (kind_box_->currentIndex() > 0)
        filter.events = hub::audit_kinds().at(kind_box_->currentIndex() - 1).events;
    return filter;
}

void AuditPanel::set_pcs(const std::vector<std::pair<std::int64_t, std::string>>& pcs) {
    if (pcs == pcs_)
        return;
    pcs_ = pcs;
    const bool one_chosen = pc_box_->currentIndex() > 0;
    const QVariant chosen = pc_box_->currentData();
    // Rebuilt without a signal: the choice is put back, so the filter stays what it was.
    const QSignalBlocker quiet(pc_box_);
    pc_box_->clear();
    pc_box_->addItem(QStringLiteral("All PCs"));
    for (const auto& [id, label] : pcs)
        pc_box_->addItem(QString::fromStdString(label), QVariant::fromValue<qlonglong>(id));
    const int index = one_chosen ? pc_box_->findData(chosen) : 0;
    pc_box_->setCurrentIndex(index < 0 ? 0 : index);
    if (index < 0)
        _filter_changed(); // the chosen PC left the registry's list: all PCs now
}

void AuditPanel::set_lines(const std::vector<hub::AuditLine>& lines, bool more,
                           std::int64_t latest_id) {
    shown_latest_id_ = latest_id;
    more_button_->setVisible(more);
    if (lines.empty())
        status_label_->setText(QStringLiteral("No events match these filters."));
    else
        status_label_->setText(
            (more ? QStringLiteral("The newest %1 events") : QStringLiteral("%1 events"))
                .arg(lines.size()));
    if (lines == shown_)
        return;
    shown_ = lines;
    std::vector<std::pair<std::int64_t, QFrame*>> rows;
    rows.reserve(lines.size());
    for (const hub::AuditLine& line : lines)
        rows.emplace_back(line.event.id, line_row(line));
    list_->replace(rows);
}

const std::map<std::int64_t, QFrame*>& AuditPanel::rows() const {
    return list_->rows();
}

} // namespace zentavo::ui
