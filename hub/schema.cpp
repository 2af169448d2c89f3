#include "hub/schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <set>
#include <string>

namespace zentavo::hub {
namespace {

// The file format. Earlier releases wrote exactly these statements, so the text (column order,
// types, constraints, defaults) must not change; a new column goes in through a migration.
constexpr const char* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pcs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    mac TEXT UNIQUE NOT NULL,
    hardware_id TEXT NOT NULL,
    hostname TEXT NOT NULL,
    pc_number INTEGER,
    name TEXT,
    default_rate_pkr INTEGER NOT NULL,
    registered INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'offline',
    notes TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pc_id INTEGER NOT NULL,
    mode TEXT NOT NULL,
    started_at REAL NOT NULL,
    ended_at REAL,
    planned_minutes INTEGER NOT NULL,
    rate_pkr INTEGER NOT NULL,
    package_id INTEGER,
    package_minutes INTEGER,
    package_price INTEGER,
    prepaid_amount INTEGER,
    used_minutes REAL,
    amount_pkr INTEGER,
    paid INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (pc_id) REFERENCES pcs(id)
);
CREATE TABLE IF NOT EXISTS extensions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id INTEGER NOT NULL,
    minutes INTEGER NOT NULL,
    source TEXT NOT NULL,
    created_at REAL NOT NULL,
    cost_pkr INTEGER NOT NULL,
    FOREIGN KEY (session_id) REFERENCES sessions(id)
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_sessions_one_active_per_pc
    ON sessions(pc_id) WHERE ended_at IS NULL;
CREATE TABLE IF NOT EXISTS packages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    minutes INTEGER NOT NULL,
    price_pkr INTEGER NOT NULL,
    active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ts REAL NOT NULL,
    pc_id INTEGER,
    event TEXT NOT NULL,
    detail TEXT
);
)sql";

// Tables added after the first release; files that lack them get them at open.
constexpr const char* ADDED_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS pc_groups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    rate_pkr INTEGER
);
)sql";

// Columns that older files lack, with the statement that appends each; old rows then read null.
struct AddedColumn {
    const char* table;
    const char* name;
    const char* statement;
};
constexpr AddedColumn MIGRATION[] = {
    {"sessions", "package_minutes", "ALTER TABLE sessions ADD COLUMN package_minutes INTEGER"},
    {"sessions", "package_price", "ALTER TABLE sessions ADD COLUMN package_price INTEGER"},
    {"sessions", "prepaid_amount", "ALTER TABLE sessions ADD COLUMN prepaid_amount INTEGER"},
    // Who made the change: an Origin's stored name, and the web login's user name.
    {"audit_log", "origin", "ALTER TABLE audit_log ADD COLUMN origin TEXT"},
    {"audit_log", "user_name", "ALTER TABLE audit_log ADD COLUMN user_name TEXT"},
    // A pc_groups id; no foreign key, so that the pcs table keeps the constraints it had.
    {"pcs", "group_id", "ALTER TABLE pcs ADD COLUMN group_id INTEGER"},
    // Set when the operator retires the PC; a retired PC leaves the wall and the counts.
    {"pcs", "retired_at", "ALTER TABLE pcs ADD COLUMN retired_at REAL"},
};

// Objects created once the migrated columns are in place. The audit log is the record that
// settles a dispute with staff, so the file itself refuses to change or delete its rows, whoever
// writes to it; the indexes serve the audit page's filters by day and by PC.
constexpr const char* ADDED_OBJECTS = R"sql(
CREATE TRIGGER IF NOT EXISTS audit_log_refuses_update BEFORE UPDATE ON audit_log
BEGIN
    SELECT RAISE(ABORT, 'audit log rows are never changed');
END;
CREATE TRIGGER IF NOT EXISTS audit_log_refuses_delete BEFORE DELETE ON audit_log
BEGIN
    SELECT RAISE(ABORT, 'audit log rows are never deleted');
END;
-- INSERT OR REPLACE deletes the row it replaces without a DELETE trigger firing.
CREATE TRIGGER IF NOT EXISTS audit_log_refuses_replace BEFORE INSERT ON audit_log
WHEN EXISTS (SELECT 1 FROM audit_log WHERE id = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'audit log rows are never replaced');
END;
CREATE INDEX IF NOT EXISTS ix_audit_log_ts ON audit_log(ts);
CREATE INDEX IF NOT EXISTS ix_audit_log_pc_id ON audit_log(pc_id);
)sql";

std::set<std::string> column_names(SQLite::Database& db, const std::string& table) {
    std::set<std::string> names;
    SQLite::Statement query(db, "PRAGMA table_info(" + table + ")");
    while (query.executeStep())
        names.insert(query.getColumn("name").getString());
    return names;
}

} // namespace

void apply_schema(SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    db.exec(SCHEMA);
    db.exec(ADDED_TABLES);
    for (const auto& column : MIGRATION) {
        if (!column_names(db, column.table).count(column.name))
            db.exec(column.statement);
    }
    db.exec(ADDED_OBJECTS);
    transaction.commit();
}

} // namespace zentavo::hub
