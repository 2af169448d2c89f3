#pragma once

#include "hub/ui/model.h"

#include <QFrame>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QMouseEvent;
class QProgressBar;

namespace zentavo::ui {

class FittedLabel;

// One PC's card on the dashboard: title, status pill, countdown, progress bar and running bill.
// Its labels carry the object names "number", "pill", "time", "cost" and "caption", the bar
// "tilebar".
class PcTile : public QFrame {
    Q_OBJECT

public:
    static constexpr int WIDTH = 236;
    static constexpr int HEIGHT = 150;

    explicit PcTile(QWidget* parent = nullptr);

    // Shows one state. Called every second, so texts and styles that did not change are left
    // alone: setting a style sheet again costs a full re-polish.
    void update_state(const TileState& state);

    // The PC id a click reports: that of the last state shown, 0 before the first.
    std::int64_t pc_id() const { return pc_id_; }

signals:
    void clicked(std::int64_t pc_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _apply_status_style(const std::string& status);

    QLabel* number_;
    QLabel* pill_;
    FittedLabel* time_;
    QProgressBar* bar_;
    FittedLabel* cost_;
    FittedLabel* caption_;
    std::int64_t pc_id_ = 0;
    // Styles depend on the status alone; null until the first update.
    std::optional<std::string> styled_status_;
};

} // namespace zentavo::ui
