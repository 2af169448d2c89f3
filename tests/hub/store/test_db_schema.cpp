/*
 * Checks the SQLite file that Database creates or upgrades: its tables, constraints and indexes,
 * the migration of older layouts, and how opening and closing behave. Tests let Database open a
 * temporary path and then look at the result through a separate raw connection, so the file is
 * judged apart from the class that wrote it. The migration tests work the other way round as well:
 * they put an older layout in place by raw SQL, open Database on it, and check that old rows
 * survive and new rules apply. The fixture supplies only a path, since a test may need to write
 * the file before Database first sees it.
 */
#include "hub/store/damaged_database.h"
#include "hub/store/database.h"
#include "hub/store/schema.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

struct ColumnInfo {
    std::string name;
    std::string type;
    bool not_null;
    std::string default_value; // as SQLite keeps the expression; empty when none
    bool primary_key;

    // Lets whole column lists be compared with one EXPECT_EQ; a difference in order counts as a
    // mismatch too.
    bool operator==(const ColumnInfo&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print mismatches readably, for
// example as paid INTEGER NOT NULL DEFAULT 0.
std::ostream& operator<<(std::ostream& out, const ColumnInfo& c) {
    return out << c.name << " " << c.type << (c.not_null ? " NOT NULL" : "")
               << (c.default_value.empty() ? "" : " DEFAULT " + c.default_value)
               << (c.primary_key ? " PK" : "");
}

std::vector<ColumnInfo> table_info(SQLite::Database& db, const std::string& table) {
    SQLite::Statement query(db, "SELECT * FROM pragma_table_info(?) ORDER BY cid");
    query.bind(1, table);
    std::vector<ColumnInfo> columns;
    while (query.executeStep()) {
        // dflt_value is NULL for a column without a default. A default of the empty string arrives
        // as two quote characters, so the two cases stay distinct.
        const auto dflt = query.getColumn("dflt_value");
        // pk holds the column's position within the primary key, counted from 1, and 0 for other
        // columns, hence the test against 0.
        columns.push_back({query.getColumn("name").getString(), query.getColumn("type").getString(),
                           query.getColumn("notnull").getInt() != 0,
                           dflt.isNull() ? "" : dflt.getString(),
                           query.getColumn("pk").getInt() != 0});
    }
    return columns;
}

// Runs a query and returns its first column as text, one entry per row. Queries that need several
// columns join them with || into one string.
std::vector<std::string> strings(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement query(db, sql);
    std::vector<std::string> result;
    while (query.executeStep())
        result.push_back(query.getColumn(0).getString());
    return result;
}

struct TableCase {
    std::string table;
    std::vector<ColumnInfo> columns;
};

// The layout of a newly created file. Primary key columns have not_null false because SQLite
// reports only an explicit NOT NULL there. Text defaults keep their SQL quotes, as in 'offline'. A
// column added to the schema must be entered here at the same position.
const std::vector<TableCase> EXPECTED_TABLES = {
    {"settings", {{"key", "TEXT", false, "", true}, {"value", "TEXT", true, "", false}}},
    {"pcs",
     {{"id", "INTEGER", false, "", true},
      {"mac", "TEXT", true, "", false},
      {"hardware_id", "TEXT", true, "", false},
      {"hostname", "TEXT", true, "", false},
      {"pc_number", "INTEGER", false, "", false},
      {"name", "TEXT", false, "", false},
      {"default_rate_pkr", "INTEGER", true, "", false},
      {"registered", "INTEGER", true, "0", false},
      {"status", "TEXT", true, "'offline'", false},
      {"notes", "TEXT", true, "''", false},
      {"group_id", "INTEGER", false, "", false},
      {"retired_at", "REAL", false, "", false}}},
    {"sessions",
     {{"id", "INTEGER", false, "", true},
      {"pc_id", "INTEGER", true, "", false},
      {"mode", "TEXT", true, "", false},
      {"started_at", "REAL", true, "", false},
      {"ended_at", "REAL", false, "", false},
      {"planned_minutes", "INTEGER", true, "", false},
      {"rate_pkr", "INTEGER", true, "", false},
      {"package_id", "INTEGER", false, "", false},
      {"package_minutes", "INTEGER", false, "", false},
      {"package_price", "INTEGER", false, "", false},
      {"prepaid_amount", "INTEGER", false, "", false},
      {"used_minutes", "REAL", false, "", false},
      {"amount_pkr", "INTEGER", false, "", false},
      {"paid", "INTEGER", true, "0", false}}},
    {"extensions",
     {{"id", "INTEGER", false, "", true},
      {"session_id", "INTEGER", true, "", false},
      {"minutes", "INTEGER", true, "", false},
      {"source", "TEXT", true, "", false},
      {"created_at", "REAL", true, "", false},
      {"cost_pkr", "INTEGER", true, "", false},
      {"granted_after_s", "REAL", false, "", false}}},
    {"packages",
     {{"id", "INTEGER", false, "", true},
      {"name", "TEXT", true, "", false},
      {"minutes", "INTEGER", true, "", false},
      {"price_pkr", "INTEGER", true, "", false},
      {"active", "INTEGER", true, "1", false}}},
    {"audit_log",
     {{"id", "INTEGER", false, "", true},
      {"ts", "REAL", true, "", false},
      {"pc_id", "INTEGER", false, "", false},
      {"event", "TEXT", true, "", false},
      {"detail", "TEXT", false, "", false},
      {"origin", "TEXT", false, "", false},
      {"user_name", "TEXT", false, "", false}}},
    {"pc_groups",
     {{"id", "INTEGER", false, "", true},
      {"name", "TEXT", true, "", false},
      {"rate_pkr", "INTEGER", false, "", false}}},
    {"shifts",
     {{"id", "INTEGER", false, "", true},
      {"operator_name", "TEXT", true, "", false},
      {"opened_at", "REAL", true, "", false},
      {"opening_float_pkr", "INTEGER", true, "", false},
      {"closed_at", "REAL", false, "", false},
      {"counted_cash_pkr", "INTEGER", false, "", false},
      {"note", "TEXT", true, "''", false}}},
    {"payments",
     {{"id", "INTEGER", false, "", true},
      {"shift_id", "INTEGER", false, "", false},
      {"session_id", "INTEGER", true, "", false},
      {"at", "REAL", true, "", false},
      {"kind", "TEXT", true, "", false},
      {"method", "TEXT", true, "''", false},
      {"billed_pkr", "INTEGER", true, "", false},
      {"amount_pkr", "INTEGER", true, "", false},
      {"reason", "TEXT", true, "''", false}}},
    {"paid_outs",
     {{"id", "INTEGER", false, "", true},
      {"shift_id", "INTEGER", true, "", false},
      {"at", "REAL", true, "", false},
      {"amount_pkr", "INTEGER", true, "", false},
      {"kind", "TEXT", true, "", false},
      {"reason", "TEXT", true, "", false}}},
};

// Holds no open Database, so each test decides what is in the file beforehand and when the store
// opens it. GoogleTest builds a new fixture per test, so no file is shared between them.
class SchemaTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
};

TEST_F(SchemaTest, NewFileHasEveryTableColumnByColumn) {
    // The temporary store creates the schema and is closed before the raw connection looks at the
    // file.
    Database(path).close();
    // SQLiteCpp opens read-only unless told otherwise, so this connection can neither create the
    // file nor change it.
    SQLite::Database raw(path);
    for (const auto& expected : EXPECTED_TABLES) {
        SCOPED_TRACE(expected.table);
        EXPECT_EQ(table_info(raw, expected.table), expected.columns);
    }
}

TEST_F(SchemaTest, ObjectsAreCreatedInFileOrder) {
    Database(path).close();
    SQLite::Database raw(path);
    // In a new file the rowid of sqlite_master follows the order of creation. The name filter
    // leaves out SQLite's own objects, such as sqlite_sequence and the automatic index behind a
    // UNIQUE column.
    EXPECT_EQ(strings(raw, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                           "ORDER BY rowid"),
              (std::vector<std::string>{"settings",
                                        "pcs",
                                        "sessions",
                                        "extensions",
                                        "ux_sessions_one_active_per_pc",
                                        "packages",
                                        "audit_log",
                                        "pc_groups",
                                        "shifts",
                                        "ux_shifts_one_open",
                                        "payments",
                                        "ix_payments_shift_id",
                                        "paid_outs",
                                        "ix_paid_outs_shift_id",
                                        "extension_requests",
                                        "ix_extension_requests_open",
                                        "agent_deliveries",
                                        "ix_agent_deliveries_owed",
                                        "audit_log_refuses_update",
                                        "audit_log_refuses_delete",
                                        "audit_log_refuses_replace",
                                        "ix_audit_log_ts",
                                        "ix_audit_log_pc_id",
                                        "ix_extensions_session_id",
                                        "ux_payments_one_prepaid_per_session",
                                        "ux_payments_one_close_per_session",
                                        "payments_close_marks_session_paid",
                                        "paid_outs_refuse_update",
                                        "paid_outs_refuse_delete",
                                        "paid_outs_refuse_replace"}));
    // AUTOINCREMENT keeps ids from being reused; SQLite tracks it in sqlite_sequence.
    for (const char* table : {"pcs", "sessions", "extensions", "packages", "audit_log", "shifts",
                              "payments", "paid_outs"}) {
        SQLite::Statement sql(raw, "SELECT sql FROM sqlite_master WHERE name = ?");
        sql.bind(1, table);
        ASSERT_TRUE(sql.executeStep());
        // Compares the stored CREATE text literally, so even a change of spacing in the id
        // column's declaration fails here.
        EXPECT_NE(sql.getColumn(0).getString().find("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                  std::string::npos)
            << table;
    }
}

TEST_F(SchemaTest, ConstraintsAndIndexes) {
    Database(path).close();
    SQLite::Database raw(path);

    // Exactly two foreign keys.
    EXPECT_EQ(strings(raw, "SELECT \"from\" || '->' || \"table\" || '.' || \"to\" "
                           "FROM pragma_foreign_key_list('sessions')"),
              std::vector<std::string>{"pc_id->pcs.id"});
    EXPECT_EQ(strings(raw, "SELECT \"from\" || '->' || \"table\" || '.' || \"to\" "
                           "FROM pragma_foreign_key_list('extensions')"),
              std::vector<std::string>{"session_id->sessions.id"});
    // audit_log has a pc_id column but no foreign key, so an event may name a PC that has no row.
    for (const char* table : {"settings", "pcs", "packages", "audit_log"})
        EXPECT_TRUE(
            strings(raw, std::string("SELECT 1 FROM pragma_foreign_key_list('") + table + "')")
                .empty())
            << table;

    // mac is unique; the only index on sessions is the partial one over pc_id.
    EXPECT_EQ(strings(raw, "SELECT ii.name FROM pragma_index_list('pcs') il, "
                           "pragma_index_info(il.name) ii WHERE il.\"unique\" = 1 AND "
                           "il.origin = 'u'"),
              std::vector<std::string>{"mac"});
    // The id column adds no entry here, because an INTEGER PRIMARY KEY is the rowid itself. The
    // two ones stand for unique and partial.
    EXPECT_EQ(strings(raw, "SELECT name || ':' || \"unique\" || ':' || partial "
                           "FROM pragma_index_list('sessions')"),
              std::vector<std::string>{"ux_sessions_one_active_per_pc:1:1"});
    EXPECT_EQ(strings(raw, "SELECT name FROM pragma_index_info('ux_sessions_one_active_per_pc')"),
              std::vector<std::string>{"pc_id"});
    const auto index_sql =
        strings(raw, "SELECT sql FROM sqlite_master WHERE name = 'ux_sessions_one_active_per_pc'");
    ASSERT_EQ(index_sql.size(), 1u);
    // The condition limits uniqueness to open sessions: a PC can have many ended sessions but only
    // one whose ended_at is null.
    EXPECT_NE(index_sql[0].find("WHERE ended_at IS NULL"), std::string::npos);
}

TEST_F(SchemaTest, OpenEnforcesForeignKeysAndUsesWal) {
    Database db(path);
    db.close();
    SQLite::Database raw(path);
    // WAL mode is recorded in the file itself, so a connection that never set it still reports it.
    EXPECT_EQ(raw.execAndGet("PRAGMA journal_mode").getString(), "wal");

    // Foreign keys are per connection: a fresh Database must refuse an orphan session.
    Database reopened(path);
    // The new file has no PC with id 42, so the insert can fail only if this connection enforces
    // the reference.
    EXPECT_THROW(reopened.create_session(42, "rate", 1.0, 60, 100), SQLite::Exception);
}

TEST_F(SchemaTest, ReopeningLeavesSchemaAndDataUnchanged) {
    {
        // The block closes the store before the first snapshot, so the later comparison starts
        // from a file that is not in use.
        Database db(path);
        db.set_setting("brand", "Arena");
        const auto pc = db.resolve_or_create("00:1A:2B:3C:4D:5E", "hw", "host");
        db.create_session(pc.id, "rate", 100.0, 60, 100);
    }
    // Describes schema and data as one list of strings, through a new connection on each call.
    // COALESCE is needed because automatic indexes have no SQL text, and joining a NULL would turn
    // the whole row into NULL.
    const auto snapshot = [&] {
        SQLite::Database raw(path);
        auto all = strings(raw, "SELECT type || name || COALESCE(sql, '') FROM sqlite_master "
                                "ORDER BY rowid");
        for (const auto& row : strings(raw, "SELECT key || '=' || value FROM settings UNION ALL "
                                            "SELECT id || mac || hostname FROM pcs UNION ALL "
                                            "SELECT id || pc_id || started_at FROM sessions"))
            all.push_back(row);
        return all;
    };
    const auto before = snapshot();
    // Two reopenings, so a step that changes the file only on a later start is noticed as well.
    Database(path).close();
    Database(path).close();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SchemaTest, MigratesAnOldSessionsTableInPlace) {
    {
        // The sessions table as releases before packages and prepaid sessions wrote it.
        SQLite::Database old(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // This layout has 11 columns in sessions and lacks package_minutes, package_price and
        // prepaid_amount. The one session has ended with paid still 0, which matters for the till
        // check further down.
        old.exec(R"sql(
            CREATE TABLE pcs (id INTEGER PRIMARY KEY AUTOINCREMENT, mac TEXT UNIQUE NOT NULL,
                hardware_id TEXT NOT NULL, hostname TEXT NOT NULL, pc_number INTEGER, name TEXT,
                default_rate_pkr INTEGER NOT NULL, registered INTEGER NOT NULL DEFAULT 0,
                status TEXT NOT NULL DEFAULT 'offline', notes TEXT NOT NULL DEFAULT '');
            CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT,
                pc_id INTEGER NOT NULL REFERENCES pcs(id), mode TEXT NOT NULL,
                started_at REAL NOT NULL, ended_at REAL, planned_minutes INTEGER NOT NULL,
                rate_pkr INTEGER NOT NULL, package_id INTEGER, used_minutes REAL,
                amount_pkr INTEGER, paid INTEGER NOT NULL DEFAULT 0);
            INSERT INTO pcs (mac, hardware_id, hostname, default_rate_pkr)
                VALUES ('AA:BB:CC:DD:EE:FF', 'hw', 'old-host', 120);
            INSERT INTO sessions (pc_id, mode, started_at, ended_at, planned_minutes, rate_pkr,
                package_id, used_minutes, amount_pkr) VALUES (1, 'rate', 1000.5, 4600.5, 60, 120,
                7, 60.0, 120);
        )sql");
    }

    Database db(path);
    {
        SQLite::Database raw(path);
        const auto columns = table_info(raw, "sessions");
        std::vector<std::string> names;
        for (const auto& column : columns)
            names.push_back(column.name);
        // The three new columns follow paid, unlike in a new file, where they sit between
        // package_id and used_minutes. Code that reads sessions by position would therefore work
        // on one kind of file and fail on the other.
        EXPECT_EQ(names, (std::vector<std::string>{
                             "id", "pc_id", "mode", "started_at", "ended_at", "planned_minutes",
                             "rate_pkr", "package_id", "used_minutes", "amount_pkr", "paid",
                             "package_minutes", "package_price", "prepaid_amount"}));
        // Indexes 0 to 10 are the old columns, 11 to 13 the added ones. They must allow null and
        // have no default, so that old rows read as having no value.
        for (std::size_t i = 11; i < columns.size(); ++i)
            EXPECT_EQ(columns[i], (ColumnInfo{columns[i].name, "INTEGER", false, "", false}));
    }

    const auto old = db.get_session(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->pc_id, 1);
    // The old package id is kept even though its minutes and price were never recorded; those read
    // as null and not as 0.
    EXPECT_EQ(old->package_id, 7);
    EXPECT_EQ(old->package_minutes, std::nullopt);
    EXPECT_EQ(old->package_price, std::nullopt);
    EXPECT_EQ(old->prepaid_amount, std::nullopt);
    EXPECT_EQ(old->used_minutes, 60.0);
    EXPECT_EQ(old->amount_pkr, 120);

    // New sessions use the appended columns, read by name whatever their position.
    const auto fresh = db.create_session(1, "package", 5000.0, 90, 120, 3, 90, 250, std::nullopt);
    EXPECT_EQ(fresh.package_minutes, 90);
    EXPECT_EQ(fresh.package_price, 250);
    EXPECT_EQ(fresh.prepaid_amount, std::nullopt);
    // The tables the old file lacked were created; the index guards the old table too.
    EXPECT_THROW(db.create_session(1, "rate", 6000.0, 60, 120), SQLite::Exception);
    EXPECT_TRUE(db.list_packages(false).empty());

    // The till begins after the file's latest end: the old session, settled by hand before the
    // till existed, never counts as unpaid; one that ends after it does, also once reopened.
    EXPECT_EQ(db.get_setting(TILL_SINCE_SETTING), "4600.5");
    EXPECT_TRUE(db.unpaid_sessions().empty());
    // Ends at 5600, after the stored 4600.5, so this session does count for the till.
    db.end_session(fresh.id, 5600.0, 10.0, 250);
    Database(path).close();
    // The start of the till is fixed once. If reopening moved it to the new latest end of 5600,
    // the session just ended would drop out of the unpaid list.
    EXPECT_EQ(db.get_setting(TILL_SINCE_SETTING), "4600.5");
    ASSERT_EQ(db.unpaid_sessions().size(), 1u);
    EXPECT_EQ(db.unpaid_sessions()[0].session_id, fresh.id);
}

// The old till allowed one closing payment per session; the new one also takes part payments. The
// test checks that the upgrade swaps the rules without touching rows, then runs one session
// through two parts and a settlement.
TEST_F(SchemaTest, MigratesTheTillOfOneClosingPaymentPerSessionToParts) {
    std::int64_t settled = 0;
    std::int64_t owing = 0;
    {
        // Starts from a current file with two ended sessions of 120 each; the raw SQL below then
        // turns only the till's objects back to their older form.
        Database db(path);
        const std::int64_t pc = db.resolve_or_create("AA", "hw", "host").id;
        settled = db.create_session(pc, "rate", 100.0, 60, 120).id;
        db.end_session(settled, 200.0, 60.0, 120);
        owing = db.create_session(pc, "rate", 300.0, 60, 120).id;
        db.end_session(owing, 400.0, 60.0, 120);
    }
    {
        // The till's objects as the last release wrote them, and a session it settled.
        SQLite::Database old(path, SQLite::OPEN_READWRITE);
        // The old index covers session_id and whether the kind is prepaid, so a session can have
        // one prepaid row and one of any other kind, and a second part would collide. The old
        // trigger marks the session paid on any row that is not prepaid, so even a first part
        // would close it.
        old.exec(R"sql(
            DROP TABLE paid_outs;
            DROP INDEX ux_payments_one_prepaid_per_session;
            DROP INDEX ux_payments_one_close_per_session;
            DROP TRIGGER payments_close_marks_session_paid;
            CREATE UNIQUE INDEX ux_payments_once_per_session
                ON payments(session_id, kind = 'prepaid');
            CREATE TRIGGER payments_mark_session_paid AFTER INSERT ON payments
            WHEN NEW.kind != 'prepaid'
            BEGIN
                UPDATE sessions SET paid = 1 WHERE id = NEW.session_id;
            END;
        )sql");
        SQLite::Statement pay(old, "INSERT INTO payments (session_id, at, kind, method, "
                                   "billed_pkr, amount_pkr) VALUES (?, 250.0, 'settle', "
                                   "'Cash', 120, 100)");
        pay.bind(1, settled);
        // The old trigger fires on this insert and sets paid on the settled session, so the
        // upgrade meets a closed session with a payment and an open one without.
        pay.exec();
    }
    // Puts payments and the paid flags of sessions into one list, so a single comparison covers
    // both.
    const auto rows = [&] {
        SQLite::Database raw(path);
        return strings(raw, "SELECT id || kind || billed_pkr || amount_pkr FROM payments UNION "
                            "ALL SELECT id || paid FROM sessions");
    };
    const std::vector<std::string> before = rows();
    // One payment and two sessions; the count makes sure the later comparison is not between empty
    // lists.
    ASSERT_EQ(before.size(), 3u);

    Database db(path);
    EXPECT_EQ(rows(), before);
    {
        SQLite::Database raw(path);
        // Both old objects must be gone, not merely joined by the new ones: the old index would
        // still refuse a second part.
        EXPECT_TRUE(strings(raw, "SELECT name FROM sqlite_master WHERE name IN "
                                 "('ux_payments_once_per_session', 'payments_mark_session_paid')")
                        .empty());
    }
    // Fails if the dropped paid_outs table was not created again, since the query needs it even
    // with no rows to return.
    EXPECT_TRUE(db.shift_paid_outs(1).empty());
    const Payment part{.session_id = owing,
                       .at = 450.0,
                       .kind = payment_kind::part,
                       .method = "Cash",
                       .billed_pkr = 120,
                       .amount_pkr = 30};
    // The same part goes in twice, 30 + 30 = 60 of the 120 billed, which leaves 60 owed. Equal
    // part payments are legal and must not be taken for duplicates.
    db.add_payment(part);
    db.add_payment(part);
    EXPECT_FALSE(db.get_session(owing)->paid) << "a part leaves the session owing";
    ASSERT_EQ(db.unpaid_sessions().size(), 1u);
    EXPECT_EQ(db.unpaid_sessions()[0].owed_pkr, 60);
    EXPECT_EQ(db.unpaid_sessions()[0].part_paid_pkr, 60);
    Payment rest = part;
    // The closing payment carries only the remaining 60, not the full 120, and it is what turns
    // the paid flag on.
    rest.kind = payment_kind::settle;
    rest.amount_pkr = 60;
    db.add_payment(rest);
    EXPECT_TRUE(db.get_session(owing)->paid);
    EXPECT_THROW(db.add_payment(rest), SQLite::Exception) << "settled once";
    // A write-off closes a session just as a settlement does, so it collides with the settle row
    // carried over from the old file.
    EXPECT_THROW(db.add_payment({.session_id = settled,
                                 .at = 500.0,
                                 .kind = payment_kind::write_off,
                                 .billed_pkr = 20}),
                 SQLite::Exception)
        << "a session the old file settled is not written off";
}

// db stays open through the whole test, so an uncommitted write or an unfinished read on its
// connection would be visible to the second one.
TEST_F(SchemaTest, WritesAreCommittedAndReadsHoldNoSnapshot) {
    Database db(path);
    db.set_setting("brand", "Arena");
    const auto pc = db.resolve_or_create("AA", "hw", "host");
    db.create_session(pc.id, "rate", 1.0, 60, 100);
    // Reads that stop after the first row, as the lookups do, must not keep a snapshot open.
    ASSERT_TRUE(db.get_pc_by_mac("AA"));
    ASSERT_TRUE(db.get_active_session(pc.id));
    ASSERT_EQ(db.list_pcs().size(), 1u);

    // Under WAL another connection sees only committed data, so finding the rows here proves the
    // writes were committed.
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    EXPECT_EQ(other.execAndGet("SELECT value FROM settings WHERE key = 'brand'").getString(),
              "Arena");
    EXPECT_EQ(other.execAndGet("SELECT COUNT(*) FROM sessions").getInt(), 1);
    // A full checkpoint reports busy (1) while any reader holds an older snapshot or a writer
    // holds the lock.
    SQLite::Statement checkpoint(other, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.executeStep());
    EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0);
}

// The block around the stream closes it, so all 4096 bytes are on disk before the store opens the
// file. They do not start with SQLite's header, and the failure must arrive as the damaged-file
// type and not merely as some exception.
TEST_F(SchemaTest, FileThatIsNotADatabaseFailsToOpenAsDamaged) {
    {
        std::ofstream junk(path, std::ios::binary);
        junk << std::string(4096, 'x');
    }
    // The braces matter: with parentheses the statement would declare a variable named path
    // instead of opening the file.
    EXPECT_THROW(Database{path}, DamagedDatabaseError);
}

TEST_F(SchemaTest, FolderThatDoesNotExistFailsToOpen) {
    // SQLite can create a missing file but not a missing folder.
    EXPECT_THROW(Database{dir.file_std("missing/zentavohq-hub.sqlite")}, SQLite::Exception);
}

// After close() a call must fail with std::logic_error, which sets misuse of the object apart from
// errors raised by SQLite. Both a single lookup and a list query are tried.
TEST_F(SchemaTest, ClosedStoreRefusesCalls) {
    Database db(path);
    db.close();
    EXPECT_THROW(db.get_setting("brand"), std::logic_error);
    EXPECT_THROW(db.list_pcs(), std::logic_error);
}

} // namespace
} // namespace zentavo::hub
