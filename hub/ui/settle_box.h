#pragma once

#include "hub/engine.h"

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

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

// The settle box's contents for a session of that mode ("rate", "package", "prepaid"). A
// prepaid session was paid for at the start, so what it asks for is only what is left.
SettleSummary settle_summary(const hub::Settlement& settlement, const std::string& mode);

// The box the console shows once "End and settle" has settled a session: the PC, the
// breakdown and, in large type, what to collect now.
class SettleBox : public QDialog {
    Q_OBJECT

public:
    SettleBox(const QString& pc_label, const SettleSummary& summary, QWidget* parent = nullptr);

    const SettleSummary& summary() const { return summary_; }

private:
    SettleSummary summary_;
};

} // namespace zentavo::ui
