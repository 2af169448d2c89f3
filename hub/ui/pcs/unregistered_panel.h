#pragma once

#include "hub/store/models.h"
#include "hub/ui/shared/panels.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace zentavo::ui {

// Why a number box's text gives no number (empty, or a lone minus sign), or none when it does.
std::optional<QString> number_refusal(const QString& text);
// The number box as a whole number; none where number_refusal gives a reason.
std::optional<std::int64_t> typed_number(const QString& text);

// The PCs page's new-PC part: one card per PC that has no number yet, where the operator types a
// number and a name and presses "Assign". Cards outlive refreshes, so what is being typed is kept.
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
    // The boxes shown when a number is missing or an assignment fails.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    // The number box read as a whole number and the name as typed; an empty box or a lone sign
    // says why in a box instead.
    void assign_requested(std::int64_t pc_id, std::int64_t number, const QString& name);

private:
    QFrame* _new_card(const hub::PC& pc);

    QLabel* empty_state_;
    QVBoxLayout* cards_;
    std::map<std::int64_t, QFrame*> rows_;
    Prompts prompts_ = Prompts::qt_boxes();
};

} // namespace zentavo::ui
