#include "hub/store/schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <charconv>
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
CREATE TABLE IF NOT EXISTS shifts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operator_name TEXT NOT NULL,
    opened_at REAL NOT NULL,
    opening_float_pkr INTEGER NOT NULL,
    closed_at REAL,
    counted_cash_pkr INTEGER,
    note TEXT NOT NULL DEFAULT ''
);
-- Every open shift maps to the same key: the file itself keeps one open at a time.
CREATE UNIQUE INDEX IF NOT EXISTS ux_shifts_one_open
    ON shifts(ifnull(closed_at, 0)) WHERE closed_at IS NULL;
CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    shift_id INTEGER,
    session_id INTEGER NOT NULL,
    at REAL NOT NULL,
    kind TEXT NOT NULL,
    method TEXT NOT NULL DEFAULT '',
    billed_pkr INTEGER NOT NULL,
    amount_pkr INTEGER NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    FOREIGN KEY (shift_id) REFERENCES shifts(id),
    FOREIGN KEY (session_id) REFERENCES sessions(id)
);
CREATE INDEX IF NOT EXISTS ix_payments_shift_id ON payments(shift_id);
CREATE TABLE IF NOT EXISTS paid_outs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    shift_id INTEGER NOT NULL,
    at REAL NOT NULL,
    amount_pkr INTEGER NOT NULL,
    kind TEXT NOT NULL,
    reason TEXT NOT NULL,
    FOREIGN KEY (shift_id) REFERENCES shifts(id)
);
CREATE INDEX IF NOT EXISTS ix_paid_outs_shift_id ON paid_outs(shift_id);
-- Requests for more time waiting for the operator, and why each went once resolved.
CREATE TABLE IF NOT EXISTS extension_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pc_id INTEGER NOT NULL,
    session_id INTEGER NOT NULL,
    minutes INTEGER NOT NULL,
    requested_at REAL NOT NULL,
    resolved_at REAL,
    resolution TEXT,
    FOREIGN KEY (pc_id) REFERENCES pcs(id),
    FOREIGN KEY (session_id) REFERENCES sessions(id)
);
CREATE INDEX IF NOT EXISTS ix_extension_requests_open
    ON extension_requests(pc_id) WHERE resolved_at IS NULL;
-- Frames owed to a PC whose agent was away when the act was stored.
CREATE TABLE IF NOT EXISTS agent_deliveries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pc_id INTEGER NOT NULL,
    type TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at REAL NOT NULL,
    delivered_at REAL,
    outcome TEXT,
    FOREIGN KEY (pc_id) REFERENCES pcs(id)
);
CREATE INDEX IF NOT EXISTS ix_agent_deliveries_owed
    ON agent_deliveries(pc_id) WHERE delivered_at IS NULL;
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
    // The session's running time at the grant, which a step of the wall clock does not move.
    {"extensions", "granted_after_s", "ALTER TABLE extensions ADD COLUMN granted_after_s REAL"},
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
-- The running bill reads an open session's extensions every second.
CREATE INDEX IF NOT EXISTS ix_extensions_session_id ON extensions(session_id);
-- A session is prepaid once, and settled or written off once; it may be paid in many parts
-- before that. Earlier files held one index for both, which refused a second part.
DROP INDEX IF EXISTS ux_payments_once_per_session;
CREATE UNIQUE INDEX IF NOT EXISTS ux_payments_one_prepaid_per_session
    ON payments(session_id) WHERE kind = 'prepaid';
CREATE UNIQUE INDEX IF NOT EXISTS ux_payments_one_close_per_session
    ON payments(session_id) WHERE kind IN ('settle', 'write_off');
-- The payment that settles or writes a session off marks it paid in the same statement; a part
-- leaves it owing the rest. Earlier files held a trigger that a part would have fired.
DROP TRIGGER IF EXISTS payments_mark_session_paid;
CREATE TRIGGER IF NOT EXISTS payments_close_marks_session_paid AFTER INSERT ON payments
WHEN NEW.kind IN ('settle', 'write_off')
BEGIN
    UPDATE sessions SET paid = 1 WHERE id = NEW.session_id;
END;
-- Money out of the drawer is a money record as the payments are: a correction is a new row.
CREATE TRIGGER IF NOT EXISTS paid_outs_refuse_update BEFORE UPDATE ON paid_outs
BEGIN
    SELECT RAISE(ABORT, 'paid-out rows are never changed');
END;
CREATE TRIGGER IF NOT EXISTS paid_outs_refuse_delete BEFORE DELETE ON paid_outs
BEGIN
    SELECT RAISE(ABORT, 'paid-out rows are never deleted');
END;
CREATE TRIGGER IF NOT EXISTS paid_outs_refuse_replace BEFORE INSERT ON paid_outs
WHEN EXISTS (SELECT 1 FROM paid_outs WHERE id = NEW.id)
BEGIN
    SELECT RAISE(ABORT, 'paid-out rows are never replaced');
END;
)sql";

bool has_table(SQLite::Database& db, const char* table) {
    SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, table);
    return query.executeStep();
}

// Sessions that ended before the till existed were settled outside it and never count as
// unpaid: the till begins after the latest end the file holds (0 in a file without one).
void record_till_start(SQLite::Database& db) {
    SQLite::Statement latest(db, "SELECT ifnull(max(ended_at), 0) FROM sessions");
    latest.executeStep();
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, latest.getColumn(0).getDouble()).ptr;
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO settings (key, value) VALUES (?, ?)");
    insert.bind(1, TILL_SINCE_SETTING);
    insert.bind(2, std::string(text, end));
    insert.exec();
}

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
    const bool till_is_new = !has_table(db, "payments");
    db.exec(ADDED_TABLES);
    if (till_is_new)
        record_till_start(db);
    for (const auto& column : MIGRATION) {
        if (!column_names(db, column.table).count(column.name))
            db.exec(column.statement);
    }
    db.exec(ADDED_OBJECTS);
    transaction.commit();
}

} // namespace zentavo::hub
