#pragma once

#include "hub/models.h"
#include "hub/ui/panels.h"

#include <QWidget>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace zentavo::ui {

// The "PCs" page: one card per PC that has no number yet, where the operator types a number and
// a name and presses "Assign". Cards outlive refreshes, so what is being typed is kept.
class UnregisteredPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int CARD_MAX_WIDTH = 500;

    explicit UnregisteredPanel(QWidget* parent = nullptr);

    // Drops the cards of PCs no longer given and appends cards for new ones; cards that stay
    // are not touched.
    void set_rows(const std::vector<hub::PC>& pcs);

    const std::map<std::int64_t, QFrame*>& rows() const { return rows_; }
    QLabel* empty_state() const { return empty_state_; }
    // The boxes shown when an assignment fails.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    // The number box read as a whole number (an empty box gives 0) and the name as typed.
    void assign_requested(std::int64_t pc_id, std::int64_t number, const QString& name);

private:
    QFrame* _new_card(const hub::PC& pc);

    QLabel* empty_state_;
    QVBoxLayout* cards_;
    std::map<std::int64_t, QFrame*> rows_;
    Prompts prompts_ = Prompts::qt_boxes();
};

} // namespace zentavo::ui
