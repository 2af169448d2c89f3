// Extensions granted before and after a session's time ran out: what the bill counts, what the
// PC sat locked for unbilled, and what the audit says each extension added.
#include "hub/audit/audit_sentence.h"
#include "hub/engine_harness.h"
#include "hub/sessions/session_pricing.h"

#include <gtest/gtest.h>

namespace zentavo::hub {
namespace {

using testing::Hub;
using testing::T0;

// One extension to give during a case. The test applies grants in list order and sets the clock to
// each in turn, so they must ascend and none may lie past ended_at_minute.
struct Grant {
    double at_minute; // of the session's running time
    std::int64_t minutes;
};

// One session with its grants, its end and the figures expected at settlement. In "two extensions"
// the first 60 minutes are open, 60 to 75 locked and 75 to 100 open: 85 billed minutes come to
// 141.67 at 100 per hour, which rounds to 140.
struct StretchCase {
    const char* name;
    SessionStart start;
    std::vector<Grant> grants;
    double ended_at_minute;
    std::int64_t amount_pkr;
    double billed_minutes;
    // Sums each locked gap, the one after the last stretch included. In "played out" the PC is
    // locked from 30 to 90 and again from 150 to 160, which makes 70.
    double locked_unbilled_minutes;
    // The part of the bill above what the starting time cost: in "two extensions" 140 less 50 for
    // the first 30 minutes gives 90.
    std::int64_t extensions_pkr;
};

// At 100 per hour, step 10, "nearest".
const std::vector<StretchCase> CASES = {
    {"no extension, locked an hour after time up",
     {.mode = "rate", .minutes = 30, .rate_pkr = 100},
     {},
     90,
     50,
     30,
     60,
     0},
    {"extended before time up",
     {.mode = "rate", .minutes = 30, .rate_pkr = 100},
     {{20, 60}},
     90,
     150,
     90,
     0,
     100},
    {"extended after an hour locked, ended at once",
     {.mode = "rate", .minutes = 30, .rate_pkr = 100},
     {{90, 60}},
     90,
     50,
     30,
     60,
     0},
    {"extended after an hour locked, played out",
     {.mode = "rate", .minutes = 30, .rate_pkr = 100},
     {{90, 60}},
     160,
     150,
     90,
     70,
     100},
    {"two extensions, the second after a gap",
     {.mode = "rate", .minutes = 30, .rate_pkr = 100},
     {{10, 30}, {75, 30}},
     100,
     140,
     85,
     15,
     90},
    {"package extended after time up",
     {.mode = "package",
      .minutes = 60,
      .rate_pkr = 100,
      .package_minutes = 60,
      .package_price = 150},
     {{80, 30}},
     110,
     200,
     90,
     20,
     50},
    {"prepaid extended after time up",
     {.mode = "prepaid", .minutes = 30, .rate_pkr = 100, .prepaid_amount = 50},
     {{45, 30}},
     75,
     100,
     60,
     15,
     50},
};

TEST(ExtensionStretches, ABillCountsOnlyTheTimeThePcWasOpen) {
    for (const StretchCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Hub hub;
        auto agent = hub.connect("aa:01");
        const Session session = hub.engine.start_session(agent->pc_id(), c.start);
        for (const Grant& grant : c.grants) {
            // The hub's clock counts in seconds and the cases in minutes, hence the factor of 60.
            // It has to move before the call, since the moment of the grant decides where the new
            // stretch begins.
            hub.now = T0 + grant.at_minute * 60;
            ASSERT_TRUE(hub.engine.extend_session(agent->pc_id(), grant.minutes));
        }
        // In "ended at once" this is the very moment of the grant, so the extension opens a
        // stretch of no length and adds nothing to the bill.
        hub.now = T0 + c.ended_at_minute * 60;
        // The running bill a moment before the end is the settled one.
        const SessionUse running =
            session_use(hub.store, session, hub.engine.elapsed_seconds(session));
        // The session value was taken at the start, before any grant, so the store is passed along
        // to supply the extensions. This has to run before settle_session ends the session.
        EXPECT_EQ(session_bill(session, running, {}), c.amount_pkr);
        const std::optional<Settlement> settled = hub.engine.settle_session(agent->pc_id());
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->amount_pkr, c.amount_pkr);
        EXPECT_DOUBLE_EQ(settled->billed_minutes, c.billed_minutes);
        EXPECT_DOUBLE_EQ(settled->locked_unbilled_minutes, c.locked_unbilled_minutes);
        EXPECT_EQ(settled->extensions_pkr, c.extensions_pkr);
        const auto ended = hub.store.list_audit({.events = {audit_event::session_ended}}, 1);
        ASSERT_EQ(ended.size(), 1u);
        // A row without detail parses as an empty object. The -1 default below then fails the
        // check, because no case expects it.
        const auto detail = nlohmann::json::parse(ended[0].detail.value_or("{}"));
        EXPECT_EQ(detail.value("extensions_pkr", -1), c.extensions_pkr);
    }
}

TEST(ExtensionStretches, ARowWithoutItsGrantTimeFallsBackToItsWallTime) {
    Hub hub;
    auto agent = hub.connect("aa:02");
    const Session session =
        hub.engine.start_session(agent->pc_id(), {.mode = "rate", .minutes = 30, .rate_pkr = 100});
    // As an older hub stored it: granted an hour after the start, no running time kept.
    hub.store.add_extension(session.id, 60, "admin", T0 + 90 * 60, 100);
    // Settled at the instant of the grant, so the 60 added minutes are unused: 30 minutes cost 50,
    // and minutes 30 to 90 count as locked. Were the grant counted from the start, all 90 minutes
    // would be billed, at 150.
    hub.now = T0 + 90 * 60;
    const std::optional<Settlement> settled = hub.engine.settle_session(agent->pc_id());
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->amount_pkr, 50);
    EXPECT_DOUBLE_EQ(settled->locked_unbilled_minutes, 60);
}

// Under "rate" the added time costs only what gets played, so the sentence gives the hourly rate
// and no sum. Under "prepaid" the 30 minutes have a fixed price, 50 at 100 per hour, and the
// sentence states it.
TEST(ExtensionStretches, TheAuditClaimsOnlyWhatAnExtensionAdds) {
    const struct {
        SessionStart start;
        std::string sentence;
    } cases[] = {
        {{.mode = "rate", .minutes = 30, .rate_pkr = 100},
         "PC: session extended by the console, +30 min, billed as played at PKR 100/h"},
        {{.mode = "prepaid", .minutes = 30, .rate_pkr = 100, .prepaid_amount = 50},
         "PC: session extended by the console, +30 min, PKR 50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.mode);
        Hub hub;
        auto agent = hub.connect("aa:03");
        hub.engine.start_session(agent->pc_id(), c.start);
        ASSERT_TRUE(hub.engine.extend_session(agent->pc_id(), 30));
        const auto rows = hub.store.list_audit({.events = {audit_event::session_extended}}, 1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(audit_sentence(rows[0], "PC", "PKR"), c.sentence);
    }
}

} // namespace
} // namespace zentavo::hub
