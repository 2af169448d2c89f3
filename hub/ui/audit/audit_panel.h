#pragma once

#include "hub/audit/audit_lines.h"
#include "hub/store/models.h"
#include "hub/ui/shared/panels.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;

namespace zentavo::ui {

class RowList;

// The "Audit" page: what happened, one sentence per event, newest first. Above the list the
// operator picks a day (or all days), a PC and a kind of event, and exports what the filter
// lets through; below it "Show more" asks for older events. The page reads and writes nothing
// itself: it says what it wants through its signals and shows the lines it is given.
class AuditPanel : public QWidget {
    Q_OBJECT

public:
    // How many more lines each "Show more" asks for, and how many the page starts with.
    static constexpr std::int64_t PAGE_SIZE = 200;

    // `now` gives the epoch seconds whose local date the day picker starts on.
    explicit AuditPanel(QWidget* parent = nullptr, const std::function<double()>& now = nullptr);

    // What the controls select now.
    hub::AuditFilter filter() const;
    // How many lines the page wants.
    std::int64_t limit() const { return limit_; }

    // The PCs the PC filter offers (id and name), after "All PCs"; the chosen one stays chosen.
    void set_pcs(const std::vector<std::pair<std::int64_t, std::string>>& pcs);
    // Shows these lines; `more` when older ones are left. Called every second: the rows are
    // rebuilt only when the lines differ from those shown. `latest_id` is the newest event of
    // the log when the lines were read.
    void set_lines(const std::vector<hub::AuditLine>& lines, bool more, std::int64_t latest_id = 0);
    // Whether the lines shown were read for the present filter and limit with `latest_id` the
    // newest event, so that reading them again would give the same.
    bool is_current(std::int64_t latest_id) const { return shown_latest_id_ == latest_id; }

    const std::map<std::int64_t, QFrame*>& rows() const;
    QDateEdit* day_edit() const { return day_edit_; }
    QCheckBox* all_days_box() const { return all_days_box_; }
    QComboBox* pc_box() const { return pc_box_; }
    QComboBox* kind_box() const { return kind_box_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* more_button() const { return more_button_; }
    QLabel* status_label() const { return status_label_; }
    // The save dialog and boxes of the export.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    // The filter or the limit changed: the page wants other lines.
    void query_changed();
    void export_requested();

private:
    void _filter_changed();

    QDateEdit* day_edit_;
    QCheckBox* all_days_box_;
    QComboBox* pc_box_;
    QComboBox* kind_box_;
    QPushButton* export_button_;
    QLabel* status_label_;
    RowList* list_;
    QPushButton* more_button_;
    std::int64_t limit_ = PAGE_SIZE;
    std::vector<hub::AuditLine> shown_;
    std::optional<std::int64_t> shown_latest_id_; // none once the filter or the limit changed
    std::vector<std::pair<std::int64_t, std::string>> pcs_;
    Prompts prompts_ = Prompts::qt_boxes();
};

// The local time of an event as "2025-03-05 14:07": 24-hour clock, no seconds.
QString _format_when(double ts);

} // namespace zentavo::ui
