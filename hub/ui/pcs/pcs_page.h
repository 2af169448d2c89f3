#pragma once

#include "hub/controllers/pc_registry.h"
#include "hub/store/models.h"
#include "hub/ui/shared/panels.h"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zentavo::ui {

class UnregisteredPanel;

// The "PCs" page: the new-PC cards on top, then every PC in service in one table (number, name,
// host name, MAC, group, rate, last seen, connection), the retired ones behind a toggle, an
// editor for the selected PC and the groups. It stores nothing: it checks what was typed, says
// why when it cannot be used, and emits what the operator asked for.
class PcsPage : public QWidget {
    Q_OBJECT

public:
    // In a signal's group id or rate: none.
    static constexpr std::int64_t NONE = -1;

    // The clock that "last seen" is counted back from; none: the system clock.
    explicit PcsPage(QWidget* parent = nullptr, std::function<double()> now = nullptr);

    // Shows the PCs and groups; the selection and what is being typed in the editors stay, and
    // every editor box the operator has not changed shows the stored value (a rate a group
    // gave, a name set from the web). The new-PC cards are filled on their own
    // (new_pcs()->set_rows).
    void set_rows(const std::vector<controllers::PcListing>& pcs,
                  const std::vector<hub::Group>& groups);
    // Selects the PC in the table and fills the editor from it; false when it is not listed.
    bool select_pc(std::int64_t pc_id);
    bool select_group(std::int64_t group_id);
    void set_wall_grouped(bool grouped);

    UnregisteredPanel* new_pcs() const { return new_pcs_; }
    QTableWidget* table() const { return table_; }
    QTableWidget* retired_table() const { return retired_table_; }
    QTableWidget* groups_table() const { return groups_table_; }
    QCheckBox* show_retired() const { return show_retired_; }
    QCheckBox* group_wall() const { return group_wall_; }
    QLineEdit* number_input() const { return number_; }
    QLineEdit* name_input() const { return name_; }
    QLineEdit* rate_input() const { return rate_; }
    QComboBox* group_input() const { return group_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* retire_button() const { return retire_; }
    QLineEdit* group_name_input() const { return group_name_; }
    QLineEdit* group_rate_input() const { return group_rate_; }
    QPushButton* add_group_button() const { return add_group_; }
    QPushButton* save_group_button() const { return save_group_; }
    QPushButton* remove_group_button() const { return remove_group_; }
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts);

signals:
    // What the operator changed of the selected PC since the editor showed it.
    void save_requested(std::int64_t pc_id, const controllers::PcEdit& changes);
    // Emitted once the operator confirmed.
    void retire_requested(std::int64_t pc_id);
    void add_group_requested(const QString& name, std::int64_t rate_pkr); // NONE: no rate
    void save_group_requested(std::int64_t group_id, const QString& name, std::int64_t rate_pkr);
    void remove_group_requested(std::int64_t group_id); // emitted once the operator confirmed
    void wall_grouping_toggled(bool grouped);

private:
    void _fill_table(const std::vector<controllers::PcListing>& pcs);
    void _fill_retired(const std::vector<controllers::PcListing>& pcs);
    void _fill_groups(const std::vector<hub::Group>& groups);
    void _fill_editor();
    // The boxes the operator has not changed take the selected PC's stored values.
    void _refresh_editor();
    void _fill_group_editor();
    void _on_save();
    void _on_retire();
    void _on_add_group();
    void _on_save_group();
    void _on_remove_group();
    // The group's rate box as a rate: NONE when empty; none (after saying why) when unusable.
    std::optional<std::int64_t> _typed_group_rate();
    const controllers::PcListing* _selected() const;
    const hub::Group* _selected_group() const;

    std::function<double()> now_;
    UnregisteredPanel* new_pcs_;
    QTableWidget* table_;
    QLabel* retired_heading_;
    QTableWidget* retired_table_;
    QCheckBox* show_retired_;
    QCheckBox* group_wall_;
    QLabel* editor_title_;
    QLabel* editor_detail_;
    QLineEdit* number_;
    QLineEdit* name_;
    QLineEdit* rate_;
    QComboBox* group_;
    QPushButton* save_;
    QPushButton* retire_;
    QTableWidget* groups_table_;
    QLineEdit* group_name_;
    QLineEdit* group_rate_;
    QPushButton* add_group_;
    QPushButton* save_group_;
    QPushButton* remove_group_;
    Prompts prompts_ = Prompts::qt_boxes();
    std::vector<controllers::PcListing> pcs_; // in service, in table order
    std::vector<hub::Group> groups_;          // in table order
    std::optional<std::int64_t> selected_;
    // What the editor's boxes showed when they were last filled from the store.
    struct EditorValues {
        QString number, name, rate;
        qlonglong group = NONE;
    };
    EditorValues loaded_;
    std::optional<std::int64_t> selected_group_;
};

// "Online now" while connected; otherwise how long ago the PC was last seen ("4 min ago",
// "3 h ago", then the local date and time), or "Not since start" (of the console).
QString last_seen_text(bool connected, std::optional<double> last_seen, double now);

} // namespace zentavo::ui
