#include "hub/store/database.h"
#include "hub/test_reports_support.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

using testing::ScopedTimeZone;

// 2025-03-05 00:00 in Karachi (UTC+5).
constexpr double MARCH_5_KARACHI = 1741114800.0;
constexpr double HOUR = 3600.0;

class AuditLogTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file_std("zentavohq-hub.sqlite");
};

// A file from before the audit log knew who made a change: its rows have no origin and its
// table no triggers until the hub opens it.
void write_old_audit_file(const std::string& path) {
    SQLite::Database old(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(R"sql(
        CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL NOT NULL,
            pc_id INTEGER, event TEXT NOT NULL, detail TEXT);
        INSERT INTO audit_log (ts, pc_id, event, detail) VALUES (100.0, 3, 'bypass_used', 'admin');
    )sql");
}

TEST_F(AuditLogTest, TheFileRefusesToChangeOrDeleteARow) {
    write_old_audit_file(path);
    Database store(path);
    store.record_audit(200.0, std::nullopt, "settings_changed", R"({"keys":["brand"]})",
                       Actor::web("admin"));
    const std::vector<AuditEvent> before = store.list_audit();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1].actor, Actor{}); // the old row reads as the hub's

    const char* const tampering[] = {
        "UPDATE audit_log SET detail = 'nothing happened' WHERE id = 1",
        "UPDATE audit_log SET ts = ts + 3600",
        "UPDATE audit_log SET origin = 'hub', user_name = NULL WHERE id = 2",
        "DELETE FROM audit_log WHERE id = 2",
        "DELETE FROM audit_log",
        "INSERT OR REPLACE INTO audit_log (id, ts, event, detail) VALUES (1, 100.0, 'x', 'y')",
        "REPLACE INTO audit_log (id, ts, event) VALUES (2, 200.0, 'x')",
        "INSERT INTO audit_log (id,ts,event) VALUES (1,1,'x') ON CONFLICT(id) DO UPDATE SET ts=2",
    };
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    for (const char* statement : tampering) {
        SCOPED_TRACE(statement);
        EXPECT_THROW(raw.exec(statement), SQLite::Exception);
    }
    EXPECT_EQ(store.list_audit(), before);
    // Appending still works, from the hub and from any other writer.
    raw.exec("INSERT INTO audit_log (ts, event) VALUES (300.0, 'appended')");
    EXPECT_EQ(store.list_audit().size(), 3u);
}

TEST_F(AuditLogTest, TheLatestIdFollowsTheNewestRow) {
    Database store(path);
    EXPECT_EQ(store.latest_audit_id(), 0);
    store.record_audit(1.0, std::nullopt, "a");
    store.record_audit(0.5, std::nullopt, "b"); // a clock set back still makes a newer row
    EXPECT_EQ(store.latest_audit_id(), 2);
}

struct FilterCase {
    const char* name;
    AuditFilter filter;
    std::int64_t limit;
    std::vector<std::int64_t> ids; // newest first
};

class AuditFilterTest : public AuditLogTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(AuditFilterTest, ListsTheNewestRowsThatTheFilterLetsThrough) {
    ScopedTimeZone zone("Asia/Karachi");
    Database store(path);
    // ids 1 to 6: the evening of 4 March, three rows on 5 March (one at its first instant),
    // the first instant of 6 March, and a row of no PC on 5 March.
    store.record_audit(MARCH_5_KARACHI - HOUR, 1, "session_started");
    store.record_audit(MARCH_5_KARACHI, 1, "session_ended");
    store.record_audit(MARCH_5_KARACHI + 10 * HOUR, 2, "session_started");
    store.record_audit(MARCH_5_KARACHI + 23 * HOUR, 1, "pc_locked");
    store.record_audit(MARCH_5_KARACHI + 24 * HOUR, 2, "session_ended");
    store.record_audit(MARCH_5_KARACHI + 12 * HOUR, std::nullopt, "settings_changed");
    std::vector<std::int64_t> ids;
    for (const AuditEvent& event : store.list_audit(GetParam().filter, GetParam().limit))
        ids.push_back(event.id);
    EXPECT_EQ(ids, GetParam().ids);
}

const AuditFilter MARCH_5 = {.from = MARCH_5_KARACHI, .until = MARCH_5_KARACHI + 24 * HOUR};

INSTANTIATE_TEST_SUITE_P(
    Filters, AuditFilterTest,
    ::testing::Values(
        FilterCase{"everything", {}, 100, {6, 5, 4, 3, 2, 1}},
        FilterCase{"every_row_without_a_limit", {}, -1, {6, 5, 4, 3, 2, 1}},
        FilterCase{"newest_two", {}, 2, {6, 5}},
        FilterCase{"one_day_half_open", MARCH_5, 100, {6, 4, 3, 2}},
        FilterCase{"one_pc", {.pc_id = 1}, 100, {4, 2, 1}},
        FilterCase{"events", {.events = {"session_started", "session_ended"}}, 100, {5, 3, 2, 1}},
        FilterCase{"day_pc_and_event",
                   {.from = MARCH_5.from,
                    .until = MARCH_5.until,
                    .pc_id = 1,
                    .events = {"session_ended", "pc_locked"}},
                   100,
                   {4, 2}},
        FilterCase{"nothing_matches", {.pc_id = 9}, 100, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zentavo::hub
