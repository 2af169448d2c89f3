#pragma once

namespace SQLite {
class Database;
} // namespace SQLite

namespace zentavo::hub {

// Creates every table and index that is missing, in the file's order, then the tables and columns
// added since (package and prepaid terms, PC groups and retirement, who made an audited change),
// and last the audit log's indexes and the triggers that refuse to change or delete its rows.
// An up-to-date file is left unchanged. Runs in one transaction.
void apply_schema(SQLite::Database& db);

} // namespace zentavo::hub
