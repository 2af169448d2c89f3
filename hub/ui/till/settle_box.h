#pragma once

#include "hub/sessions/session_engine.h"
#include "hub/ui/till/payment_form.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

// One figure of a settled bill: what it is and the figure itself.
struct SettleLine {
    QString caption;
    QString figure;

    bool operator==(const SettleLine&) const = default;
};

// What the settle box says about a settled session: the breakdown, top to bottom, the one
// figure to collect now, and the remarks (time up, a partial bill) below them.
struct SettleSummary {
    std::vector<SettleLine> breakdown;
    SettleLine collect;
    std::vector<QString> remarks;

    bool operator==(const SettleSummary&) const = default;
};

// The terms a session was started on, as the bill used them: read before it is settled.
struct SettleTerms {
    std::string mode = {}; // "rate", "package" or "prepaid"
    std::int64_t rate_pkr = 0;
    std::int64_t planned_minutes = 0;
    std::string package_name = {};
    std::int64_t package_minutes = 0;
    std::int64_t package_price_pkr = 0;
    std::int64_t extension_minutes = 0;

    bool operator==(const SettleTerms&) const = default;
};

// The terms of the PC's open session, or none when it has none.
std::optional<SettleTerms> open_session_terms(const hub::Database& store, std::int64_t pc_id);

// The settle box's contents: time used, the rate or the package, the extensions, the total,
// what was already paid and what is left to collect. A prepaid session was paid for at the
// start, so what it asks for is only what is left.
SettleSummary settle_summary(const hub::Settlement& settlement, const SettleTerms& terms);

// What the till offers for a bill with money left to collect: its payment methods, Cash first.
struct SettlePaymentOffer {
    std::vector<std::string> methods;
    std::int64_t to_collect_pkr = 0;
};

// The box the console shows once "End and settle" has settled a session: the PC, the
// breakdown and, in large type, what to collect now. Given an offer, it also asks how the money
// was taken: "Take payment" accepts the box with the payment form's entry, "Not paid now" (or
// closing the box) leaves the session owing.
class SettleBox : public QDialog {
    Q_OBJECT

public:
    SettleBox(const QString& pc_label, const SettleSummary& summary,
              const std::optional<SettlePaymentOffer>& offer = std::nullopt,
              QWidget* parent = nullptr);

    const SettleSummary& summary() const { return summary_; }
    // The payment taken; none without an offer or when the box was not accepted.
    std::optional<PaymentEntry> payment() const;

    // Null without an offer.
    PaymentForm* payment_form() const { return payment_form_; }
    QPushButton* take_button() const { return take_; }
    QPushButton* not_paid_button() const { return not_paid_; }

private:
    SettleSummary summary_;
    PaymentForm* payment_form_ = nullptr;
    QPushButton* take_ = nullptr;
    QPushButton* not_paid_ = nullptr;
};

} // namespace zentavo::ui
