#include "hub/app/event_log.h"
#include "hub/app/log_lines.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/store/store_error.h"
#include "support/temp_dir.h"
#include "support/write_faults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace zentavo::app {
namespace {

using zentavo::testing::log_line_at;

// When the log itself writes a line.
constexpr double NOW = 1'800'000'000.0;

class EventLogTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: this one exists before the store
    // opens its file, and the store is gone before the folder that holds it.
    zentavo::testing::WriteFaultsPrepared faults_prepared;
    zentavo::testing::TempDir dir;
    hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    std::ostringstream out;

    EventLogTest() { store.ensure_defaults(); }

    EventLog start_log() {
        return EventLog(store, out, [] { return NOW; });
    }
    // A login from 10.0.0.<n> at `ts`: a row of no PC, whose sentence names the address.
    void record_login(int n, double ts) {
        store.record_audit(ts, std::nullopt, hub::audit_event::web_login,
                           nlohmann::json{{"user", "admin"}, {"address", address(n)}}.dump(),
                           hub::Actor::web("admin"));
    }
    static std::string address(int n) { return "10.0.0." + std::to_string(n); }
    static std::string login_line(int n, double ts) {
        return log_line_at(ts, "Web login as \u201c"
                               "admin\u201d from " +
                                   address(n));
    }
    std::vector<std::string> new_lines() { return zentavo::testing::take_lines(out); }
};

TEST_F(EventLogTest, FollowsTheTrailFromItsStartOldestFirstAndNeverTwice) {
    record_login(1, NOW - 600);
    record_login(2, NOW - 500);
    EventLog log = start_log();
    log.catch_up();
    EXPECT_TRUE(new_lines().empty()) << "the rows from before the start stay in the store";

    record_login(3, NOW - 30);
    // The PC is created with the hostname that the expected sentence starts with; creating it adds
    // no line of its own.
    store.record_audit(NOW - 20, store.resolve_or_create("AA", "hw", "GAMER-01").id,
                       hub::audit_event::pc_locked, "{}", hub::Actor::console());
    record_login(4, NOW - 10);
    log.catch_up();
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{login_line(3, NOW - 30),
                                        log_line_at(NOW - 20, "GAMER-01: locked by the console"),
                                        login_line(4, NOW - 10)}));
    log.catch_up();
    EXPECT_TRUE(new_lines().empty());

    // The row is recorded first but printed second, since write goes straight to the stream and
    // rows wait for catch_up. Lines stand in the order of writing, not of their stamps.
    record_login(5, NOW - 5);
    log.write("stopped");
    log.catch_up();
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{log_line_at(NOW, "stopped"), login_line(5, NOW - 5)}));
}

TEST_F(EventLogTest, ABurstLargerThanABatchIsAllThereInOrder) {
    EventLog log = start_log();
    // One log takes all three bursts, and each burst's times start again at NOW. After 450 rows
    // the last is at NOW + 449, so a log that picked new rows by time would lose the next burst.
    for (const int burst : {450, 200, 1}) {
        SCOPED_TRACE(burst);
        std::vector<std::string> expected;
        for (int n = 0; n < burst; ++n) {
            record_login(n, NOW + n);
            expected.push_back(login_line(n, NOW + n));
        }
        log.catch_up();
        EXPECT_EQ(new_lines(), expected);
    }
}

TEST_F(EventLogTest, TheStoreRefusingWritesAndTakingThemAgainIsOneLineEach) {
    EventLog log = start_log();
    std::string refusal;
    {
        const zentavo::testing::WriteFaults full(dir.path());
        EXPECT_THROW(record_login(1, NOW - 3), hub::StoreWriteError);
        EXPECT_THROW(record_login(2, NOW - 2), hub::StoreWriteError);
        ASSERT_TRUE(store.write_failure());
        // Copied while the writes still fail, because the text is compared after the block has
        // ended the faults.
        refusal = *store.write_failure();
        log.catch_up();
        log.catch_up();
    }
    EXPECT_EQ(new_lines(), (std::vector<std::string>{
                               log_line_at(NOW, "the data file refuses writes: " + refusal)}));

    // This first successful write ends the refusal. The log reports that before the row itself,
    // and the two refused logins never appear.
    record_login(3, NOW - 1);
    log.catch_up();
    log.catch_up();
    EXPECT_EQ(new_lines(),
              (std::vector<std::string>{log_line_at(NOW, "the data file takes writes again"),
                                        login_line(3, NOW - 1)}));
}

} // namespace
} // namespace zentavo::app
