#include "hub/ui/settle_box.h"

#include "core/constants.h"
#include "core/formatting.h"
#include "hub/ui/fitted_label.h"
#include "hub/ui/theme.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zentavo::ui {

namespace {

QString money(std::int64_t amount) {
    return QString::fromStdString(core::format_cost(static_cast<double>(amount)));
}

QString minutes_as_time(double minutes) {
    // The formatter works in seconds, so 1.5 minutes goes in as 90.
    return QString::fromStdString(core::format_time(minutes * 60.0));
}

QLabel* label(const QString& text, const char* object_name, const QString& style,
              QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(object_name);
    // Package names and settlement notes are stored text; without this QLabel would guess the
    // format and could render something like "<b>" as markup.
    widget->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        widget->setStyleSheet(style);
    return widget;
}

// The sum to collect: large, and smaller rather than cut where the font is wide.
constexpr int COLLECT_PX = 22;
constexpr int COLLECT_SMALLEST_PX = 14;

QString colored(const char* color) {
    return QStringLiteral("color: %1;").arg(QLatin1String(color));
}

} // namespace

SettleSummary settle_summary(const hub::Settlement& settlement, const std::string& mode) {
    SettleSummary summary;
    summary.breakdown.push_back({"Time used", minutes_as_time(settlement.used_minutes)});
    if (settlement.time_up)
        summary.breakdown.push_back({"Time billed", minutes_as_time(settlement.billed_minutes)});
    if (mode == core::MODE_PREPAID) {
        summary.breakdown.push_back({"Paid at start", money(settlement.prepaid_pkr)});
        summary.breakdown.push_back({"Extensions add", money(settlement.extensions_pkr)});
        summary.collect = {"Left to collect now", money(settlement.to_collect_pkr)};
    } else {
        summary.collect = {"Total to collect", money(settlement.to_collect_pkr)};
    }
    if (settlement.time_up)
        summary.remarks.push_back("Time up: the allowance ran out before the session was ended, "
                                  "so billing stopped there.");
    if (!settlement.note.empty())
        summary.remarks.push_back(QString::fromStdString(settlement.note));
    return summary;
}

SettleBox::SettleBox(const QString& pc_label, const SettleSummary& summary, QWidget* parent)
    : QDialog(parent)
    , summary_(summary) {
    setWindowTitle("Session settled");
    setStyleSheet(theme::panel_qss());
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(label(pc_label + " — session ended.", "settleHeading",
                            "font-size: 15px; font-weight: 700;", this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    int row = 0;
    for (const SettleLine& line : summary.breakdown) {
        grid->addWidget(label(line.caption, "settleCaption", colored(theme::MUTED), this), row, 0);
        grid->addWidget(label(line.figure, "settleFigure", {}, this), row, 1, Qt::AlignRight);
        ++row;
    }
    grid->addWidget(label(summary.collect.caption, "settleCollectCaption",
                          "font-size: 14px; font-weight: 700;", this),
                    row, 0, Qt::AlignVCenter);
    auto* total = new FittedLabel(COLLECT_PX, COLLECT_SMALLEST_PX, this);
    total->setObjectName("settleCollect");
    total->set_style(QStringLiteral("color: %1; font-weight: 800;").arg(theme::SELECT));
    total->set_fitted_text(summary.collect.figure);
    grid->addWidget(total, row, 1, Qt::AlignRight);
    column->addLayout(grid);

    for (const QString& remark : summary.remarks) {
        QLabel* text = label(remark, "settleRemark", colored(theme::WARNING), this);
        text->setWordWrap(true);
        column->addWidget(text);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
}

} // namespace zentavo::ui
