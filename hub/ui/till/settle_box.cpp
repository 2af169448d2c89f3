/*
 * Turns a settled session into the lines of a bill and shows them in a dialog that can also take
 * the payment. open_session_terms reads from the store what the session was sold as,
 * settle_summary combines those terms with the settlement into captions, figures and remarks, and
 * SettleBox only lays them out. The arithmetic is already done in the settlement; here figures are
 * chosen and formatted. With a payment offer the dialog embeds a PaymentForm, and payment()
 * returns its entry once the dialog has been accepted.
 */
#include "hub/ui/till/settle_box.h"

#include "core/constants.h"
#include "hub/store/database.h"
#include "hub/ui/shared/fitted_label.h"
#include "hub/ui/shared/money_text.h"
#include "hub/ui/shared/theme.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zentavo::ui {

namespace {

// Every duration in the box reads the same way, hours always shown, so "4:18" can never pass for
// hours and minutes: "0:04:18". Fractions of a second are cut off, as on the tiles.
QString minutes_as_time(double minutes) {
    // Negative durations become 0. 90.5 minutes are 5430 seconds: 5430 / 3600 gives 1 hour, 5430 /
    // 60 % 60 gives 30 minutes and 5430 % 60 gives 30 seconds, so "1:30:30". Hours are not wrapped
    // at 24.
    const auto seconds = static_cast<std::int64_t>(std::max(0.0, minutes * 60.0));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The caption of a line whose figure is a duration names its unit.
QString timed(const char* caption) {
    return QString::fromLatin1(caption) + QStringLiteral(" (h:mm:ss)");
}

QString hourly(std::int64_t rate) {
    return money_text(rate) + QStringLiteral("/hr");
}

// Plain text is forced because QLabel would otherwise guess the format, and a name or note that
// looks like markup would be drawn as rich text. The object name is set for style sheets and
// lookups; several labels share one.
QLabel* label(const QString& text, const char* object_name, const QString& style, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(object_name);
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

// What the session was sold as: its rate, its package (and the rate of any time past it), or
// the time paid for in advance.
std::vector<SettleLine> terms_lines(const hub::Settlement& settlement, const SettleTerms& terms) {
    // The mode decides which fields of the terms mean anything; a mode that is neither package nor
    // prepaid is shown by its rate.
    if (terms.mode == core::MODE_PACKAGE) {
        std::vector<SettleLine> lines{
            {timed("Package"),
             QString::fromStdString(terms.package_name) + QStringLiteral(" \u2014 ") +
                 minutes_as_time(static_cast<double>(terms.package_minutes)) +
                 QStringLiteral(" \u00b7 ") + money_text(terms.package_price_pkr)}};
        // The rate matters only when billing went past the package: 75 billed minutes on a 60
        // minute package add this line, exactly 60 do not.
        if (settlement.billed_minutes > static_cast<double>(terms.package_minutes))
            lines.push_back({"After the package", hourly(terms.rate_pkr)});
        return lines;
    }
    if (terms.mode == core::MODE_PREPAID)
        return {
            {timed("Prepaid time"), minutes_as_time(static_cast<double>(terms.planned_minutes))}};
    return {{"Rate", hourly(terms.rate_pkr)}};
}

// Extension time is billed inside the time used, except in a prepaid session, whose bill adds
// the extensions' own cost to what was paid.
QString extensions_figure(const hub::Settlement& settlement, const SettleTerms& terms) {
    // "None" needs both to be zero, so a cost without minutes, or minutes without a cost, still
    // gets a figure.
    if (terms.extension_minutes == 0 && settlement.extensions_pkr == 0)
        return QStringLiteral("None");
    const QString time =
        QStringLiteral("+") + minutes_as_time(static_cast<double>(terms.extension_minutes));
    // An extension of 15 minutes reads "+0:15:00"; a prepaid session has its cost after that,
    // while in other modes a sum here would look like an extra charge on top of the time used.
    if (terms.mode == core::MODE_PREPAID)
        return time + QStringLiteral(" \u00b7 ") + money_text(settlement.extensions_pkr);
    return time;
}

} // namespace

// Works only while the PC has an active session and returns none otherwise, so the terms have to
// be fetched before the session is closed.
std::optional<SettleTerms> open_session_terms(const hub::Database& store, std::int64_t pc_id) {
    const std::optional<hub::Session> session = store.get_active_session(pc_id);
    if (!session)
        return std::nullopt;
    // Package minutes and price are optional in the session and become 0 when absent; terms_lines
    // reads them in package mode only.
    SettleTerms terms{.mode = session->mode,
                      .rate_pkr = session->rate_pkr,
                      .planned_minutes = session->planned_minutes,
                      .package_minutes = session->package_minutes.value_or(0),
                      .package_price_pkr = session->package_price.value_or(0),
                      .extension_minutes = store.total_extension_minutes(session->id)};
    if (session->package_id)
        if (const std::optional<hub::Package> package = store.get_package(*session->package_id))
            terms.package_name = package->name; // its name now; the figures are the session's
    return terms;
}

// The breakdown is built in the order it is shown: time, terms, extensions, then money. The sum to
// collect is kept apart from it so that the box can draw it larger.
SettleSummary settle_summary(const hub::Settlement& settlement, const SettleTerms& terms) {
    SettleSummary summary;
    summary.breakdown.push_back({timed("Time used"), minutes_as_time(settlement.used_minutes)});
    // Time billed gets its own line only when the time ran out, which is also when the first
    // remark below explains the difference from the time used.
    if (settlement.time_up)
        summary.breakdown.push_back(
            {timed("Time billed"), minutes_as_time(settlement.billed_minutes)});
    // Locked time under half a minute is left out: 0.5 shows as 0:00:30, while 0.4 gives no line.
    if (settlement.locked_unbilled_minutes >= 0.5)
        summary.breakdown.push_back(
            {timed("Locked, not billed"), minutes_as_time(settlement.locked_unbilled_minutes)});
    // The lines can be moved out because the vector is a temporary that lives just as long as this
    // loop.
    for (SettleLine& line : terms_lines(settlement, terms))
        summary.breakdown.push_back(std::move(line));
    summary.breakdown.push_back({timed("Extensions"), extensions_figure(settlement, terms)});
    summary.breakdown.push_back({"Total", money_text(settlement.amount_pkr)});
    summary.breakdown.push_back({"Already paid", money_text(settlement.prepaid_pkr)});
    summary.collect = {"To collect", money_text(settlement.to_collect_pkr)};
    if (settlement.time_up)
        summary.remarks.emplace_back("Time up: the allowance ran out before the session was ended, "
                                     "so billing stopped there.");
    if (!settlement.note.empty())
        summary.remarks.push_back(QString::fromStdString(settlement.note));
    return summary;
}

SettleBox::SettleBox(const QString& pc_label, const SettleSummary& summary,
                     const std::optional<SettlePaymentOffer>& offer, QWidget* parent)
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
    // The row number runs on past the loop, so the sum to collect lands directly under however
    // many lines the breakdown has.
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

    auto* buttons = new QDialogButtonBox(this);
    // With no offer the box only informs: it gets a single OK button and no payment form, and
    // payment() then returns none even though OK accepts the dialog.
    if (!offer) {
        buttons->addButton(QDialogButtonBox::Ok);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        column->addWidget(buttons);
        return;
    }
    // The form's bill is the sum still to collect, not the session's total, so money already paid
    // does not make the amount look like a part payment.
    payment_form_ = new PaymentForm(offer->methods, offer->to_collect_pkr, this);
    column->addWidget(payment_form_);
    setMinimumWidth(400);
    // Named before the sheet first styles it, so that it is drawn as the primary button.
    take_ = new QPushButton(QStringLiteral("Take payment"), this);
    take_->setObjectName(QStringLiteral("primary"));
    take_->setDefault(true);
    buttons->addButton(take_, QDialogButtonBox::AcceptRole);
    not_paid_ = buttons->addButton(QStringLiteral("Not paid now"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(payment_form_, &PaymentForm::validity_changed, take_, &QPushButton::setEnabled);
    // The signal reports changes only, and the form has already judged its first entry while being
    // constructed, so the button's starting state is read directly.
    take_->setEnabled(payment_form_->is_valid());
    column->addWidget(buttons);
}

// Closing the box or choosing "Not paid now" leaves the result at rejected, and whatever the form
// holds is then ignored. Before the dialog has finished the answer is none too.
std::optional<PaymentEntry> SettleBox::payment() const {
    if (!payment_form_ || result() != QDialog::Accepted)
        return std::nullopt;
    return payment_form_->entry();
}

} // namespace zentavo::ui
