#pragma once

namespace SQLite {
class Database;
} // namespace SQLite

namespace zentavo::hub {

// The setting the schema writes when it adds the till's tables: the time (epoch seconds) after
// which an ended session without a payment counts as unpaid.
inline constexpr const char* TILL_SINCE_SETTING = "till_since";

// Creates every table and index that is missing, in the file's order, then the tables and columns
// added since (package and prepaid terms, PC groups and retirement, who made an audited change, the
// till's shifts and payments with its start in TILL_SINCE_SETTING), and last the audit log's
// indexes and the triggers that refuse to change or delete its rows. An up-to-date file is left
// unchanged. Runs in one transaction.
void apply_schema(SQLite::Database& db);

} // namespace zentavo::hub
