#pragma once

#include "hub/viewmodel/model.h"

#include <QFrame>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QEnterEvent;
class QMouseEvent;
class QProgressBar;

namespace zentavo::ui {

class FittedLabel;

// One PC's card on the dashboard: title (number and name), status pill, the session's terms,
// countdown, progress bar, the remarks on its session (connection lost, locked by the operator,
// time up, why it cannot be priced), the running bill and the mark of a waiting extension
// request. Its labels carry the object names "number", "pill", "terms", "time", "remark", "cost",
// "caption" and "request", the bar "tilebar".
class PcTile : public QFrame {
    Q_OBJECT

public:
    static constexpr int WIDTH = 236;
    static constexpr int HEIGHT = 166;

    explicit PcTile(QWidget* parent = nullptr);

    // Shows one state. Called every second, so texts and styles that did not change are left
    // alone: setting a style sheet again costs a full re-polish.
    void update_state(const viewmodel::TileState& state);

    // The PC id a click reports: that of the last state shown, 0 before the first.
    std::int64_t pc_id() const { return pc_id_; }

signals:
    void clicked(std::int64_t pc_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    // Everything about a state that is shown by style or fixed text rather than by a figure.
    struct Look {
        QString pill;
        QString color; // pill, bar and, for a tile that cannot be priced, the bill
        const char* countdown_color = nullptr;
        bool running = false;
        QString caption;
        QString remark;
        const char* remark_color = nullptr;
        QString request; // the mark of a waiting extension request
        QString details; // the tooltip: every remark in full, one a line

        bool operator==(const Look&) const = default;
    };
    static Look look_of(const viewmodel::TileState& state);
    void _apply_look(const Look& look);
    void _forget_hover_unless_under_pointer();

    FittedLabel* number_;
    QLabel* pill_;
    FittedLabel* time_;
    QProgressBar* bar_;
    FittedLabel* remark_;
    FittedLabel* cost_;
    FittedLabel* caption_;
    FittedLabel* terms_;
    QLabel* request_;
    std::int64_t pc_id_ = 0;
    // Null until the first update.
    std::optional<Look> look_;
};

} // namespace zentavo::ui
