#pragma once

namespace SQLite {
class Database;
} // namespace SQLite

namespace zentavo::hub {

// Creates every table and index that is missing, in the file's order, and adds the package and
// prepaid columns to a sessions table written before they existed. An up-to-date file is left
// unchanged. Runs in one transaction.
void apply_schema(SQLite::Database& db);

} // namespace zentavo::hub
