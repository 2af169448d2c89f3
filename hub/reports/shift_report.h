#pragma once

#include "hub/audit/audit_lines.h"
#include "hub/till/till.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentavo::hub {

class Database;

// One shift as its report prints it: built once, then only read.
struct ShiftReport {
    ShiftSummary summary;
    std::vector<AuditLine> actions; // the summary's manual actions in words, oldest first
    std::string currency;           // the currency setting's code: every amount is in it
};

// The shift's summary as it stands now (at its close, or any time later) with its manual actions
// in words. Throws core::ValueError for a shift that does not exist.
ShiftReport build_shift_report(Database& store, std::int64_t shift_id);

// The shift report CSV: the shift, its cash, what was taken by each method, the discounts and
// write-offs, then one row per payment, per unpaid session and per manual action, times in local
// time. Money is in whole units of the currency, as the revenue CSV writes it. Text that came
// from outside (names, notes, reasons) is kept from running as a spreadsheet formula.
std::string shift_csv(const ShiftReport& report);

// shift_csv encoded and written as the revenue CSVs are (hub/reports/revenue_report.h).
void write_shift_csv(const std::string& path, const ShiftReport& report);

} // namespace zentavo::hub
