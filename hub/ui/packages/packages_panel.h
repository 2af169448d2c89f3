#pragma once

#include "hub/store/models.h"
#include "hub/ui/shared/panels.h"

#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zentavo::ui {

class RowList;

// The "Packages" page: a form that adds a package or edits one, and one row per package in the
// catalogue. An active row offers "Edit" and "Deactivate"; a retired one is greyed, says
// "Inactive" and offers "Edit" and "Reactivate". The form's button is enabled only while the
// name holds more than blanks.
class PackagesPanel : public QWidget {
    Q_OBJECT

public:
    explicit PackagesPanel(QWidget* parent = nullptr);

    // Shows these packages in the given order. Called every second: the rows are rebuilt only
    // when the packages or the currency differ from those shown. The form keeps what the
    // operator typed.
    void set_rows(const std::vector<hub::Package>& packages);
    // Fills the form with the package's terms; the form's button then saves them to it.
    void edit(const hub::Package& package);
    // Empties the form for a new package, leaving any edit. The console calls it once a form's
    // add or edit went through, so the second click of a double click finds nothing to add.
    void clear_form();
    // The package the form edits; none while it adds.
    std::optional<std::int64_t> editing() const { return editing_; }

    const std::map<std::int64_t, QFrame*>& rows() const;
    QLabel* form_title() const { return form_title_; }
    QLineEdit* name_input() const { return name_; }
    QSpinBox* minutes_input() const { return minutes_; }
    QSpinBox* price_input() const { return price_; }
    QLabel* price_label() const { return price_label_; }
    // "Add", or "Save changes" while editing.
    QPushButton* add_button() const { return add_; }
    // Shown only while editing: leaves the edit.
    QPushButton* cancel_button() const { return cancel_; }
    // The boxes shown when adding, editing or retiring a package fails.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    void create_requested(const QString& name, std::int64_t minutes, std::int64_t price_pkr);
    void update_requested(std::int64_t package_id, const QString& name, std::int64_t minutes,
                          std::int64_t price_pkr);
    void deactivate_requested(std::int64_t package_id);
    void reactivate_requested(std::int64_t package_id);

protected:
    // Enter in the minutes or price box adds the package, as it does in the name box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* _new_row(const hub::Package& package);
    void _submit();
    void _submit_if_ready();
    void _show_mode();

    QLabel* form_title_;
    QLineEdit* name_;
    QSpinBox* minutes_;
    QSpinBox* price_;
    QLabel* price_label_;
    QPushButton* add_;
    QPushButton* cancel_;
    RowList* list_;
    std::optional<std::int64_t> editing_;
    std::vector<hub::Package> shown_;
    std::string shown_symbol_;
    Prompts prompts_ = Prompts::qt_boxes();
};

// "Evening — 180 min · Rs 500", the price in the currency in force.
QString package_row_text(const hub::Package& package);

} // namespace zentavo::ui
