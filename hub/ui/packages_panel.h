#pragma once

#include "hub/models.h"
#include "hub/ui/panels.h"

#include <QWidget>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QFrame;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zentavo::ui {

class RowList;

// The "Packages" page: a form that adds a package, and one row per package in the catalogue
// with "Deactivate". A retired package keeps its row, unmarked.
class PackagesPanel : public QWidget {
    Q_OBJECT

public:
    explicit PackagesPanel(QWidget* parent = nullptr);

    // Shows these packages in the given order. Called every second: the rows are rebuilt only
    // when the packages differ from those shown. The form keeps what the operator typed.
    void set_rows(const std::vector<hub::Package>& packages);

    const std::map<std::int64_t, QFrame*>& rows() const;
    QLineEdit* name_input() const { return name_; }
    QSpinBox* minutes_input() const { return minutes_; }
    QSpinBox* price_input() const { return price_; }
    QPushButton* add_button() const { return add_; }
    // The boxes shown when adding or retiring a package fails.
    const Prompts& prompts() const { return prompts_; }
    void set_prompts(Prompts prompts) { prompts_ = std::move(prompts); }

signals:
    void create_requested(const QString& name, std::int64_t minutes, std::int64_t price_pkr);
    void deactivate_requested(std::int64_t package_id);

private:
    QLineEdit* name_;
    QSpinBox* minutes_;
    QSpinBox* price_;
    QPushButton* add_;
    RowList* list_;
    std::vector<hub::Package> shown_;
    Prompts prompts_ = Prompts::qt_boxes();
};

// "Evening — 180 min · Rs 500", the price in the currency in force.
QString package_row_text(const hub::Package& package);

} // namespace zentavo::ui
