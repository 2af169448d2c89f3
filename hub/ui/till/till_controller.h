#pragma once

#include "hub/till/till.h"
#include "hub/ui/shared/panels.h"
#include "hub/ui/till/till_panel.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::ui {

// The Till page's access to the till: the view it shows, and the close summary's sentences.
class TillController {
public:
    // The past shifts the page lists.
    static constexpr std::int64_t PAST_SHIFTS = 10;

    TillController(hub::Till& till, hub::Database& store)
        : till_(till)
        , store_(store) {}

    hub::Till& till() const { return till_; }
    // The open shift with its cash so far, the unpaid sessions and the last closed shifts.
    // A closed shift never changes, so its difference is summed up once.
    TillView view();
    // The shift's manual actions as the audit page words them.
    std::vector<QString> manual_action_sentences(const hub::ShiftSummary& summary) const;
    // Writes the shift's report to the file as PDF (with the brand setting) or CSV. Throws
    // core::ValueError for an unknown shift and hub::ReportError when the file cannot be written.
    void save_report(std::int64_t shift_id, ReportFile file, const std::string& path) const;

private:
    hub::Till& till_;
    hub::Database& store_;
    std::map<std::int64_t, std::optional<std::int64_t>> differences_; // by closed shift id
};

// Connects the page's buttons to the till through its dialogs: "Open shift", "Close shift" and
// the close summary with its "Save report…", "Settle" and "Write off" on an unpaid row, and the
// past shifts' reports through a save dialog of the prompts. A refusal of the till is shown in
// a warning box of the prompts; the page is shown afresh after every change.
void connect_till_page(TillController& till, TillPanel& page,
                       const Prompts& prompts = Prompts::qt_boxes());

// Shows the till's view on the page.
void refresh_till_page(TillController& till, TillPanel& page);

} // namespace zentavo::ui
