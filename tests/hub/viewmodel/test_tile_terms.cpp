// What a tile says about its session's terms and the PC's pending request, from a real store, a
// real engine and a real agent on loopback.

#include "core/protocol.h"
#include "hub/engine_harness.h"
#include "hub/viewmodel/model.h"

#include <memory>
#include <optional>
#include <string>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

class TileTermsTest : public ::testing::Test {
protected:
    TileState tile() const {
        for (const TileState& state : model.tile_states())
            if (state.pc_id == pc)
                return state;
        throw std::runtime_error("no tile for PC " + std::to_string(pc));
    }

    // The customer asks for more time; returns once the engine holds the request.
    void ask_for(std::int64_t minutes) {
        agent->send(core::REQUEST_EXTEND, {{"minutes", minutes}});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto found = hub.engine.pending_requests().find(pc);
                return found != hub.engine.pending_requests().end() &&
                       found->second.minutes == minutes;
            },
            testing::WAIT_MS));
    }

    Hub hub;
    DashboardModel model{hub.store, hub.server, hub.engine, [this] { return hub.now; }};
    std::unique_ptr<testing::TestAgent> agent = hub.connect("aa:bb:cc:00:01:01");
    std::int64_t pc = agent->pc_id();
};

TEST_F(TileTermsTest, EachModeShowsItsOwnTermsAndNoneOnceEnded) {
    const hub::Package night = hub.store.create_package("Night owl", 120, 250);
    const struct {
        const char* what;
        hub::SessionStart start;
        std::optional<std::string> package_name;
        std::optional<std::int64_t> prepaid_pkr;
    } cases[] = {
        {"rate", {.mode = "rate", .minutes = 60, .rate_pkr = 100}, std::nullopt, std::nullopt},
        {"package",
         {.mode = "package", .rate_pkr = 100, .package_id = night.id},
         "Night owl",
         std::nullopt},
        {"prepaid",
         {.mode = "prepaid", .minutes = 90, .rate_pkr = 100, .prepaid_amount = 150},
         std::nullopt,
         150},
    };
    for (const auto& c : cases) {
        const std::int64_t start_second = std::int64_t(hub.now) + 3600;
        hub.now = double(start_second) + 0.75; // the start's fraction of a second is dropped
        hub.engine.start_session(pc, c.start);
        hub.now += 10 * 60;
        const TileState running = tile();
        EXPECT_EQ(running.mode, c.start.mode) << c.what;
        EXPECT_EQ(running.package_name, c.package_name) << c.what;
        EXPECT_EQ(running.prepaid_pkr, c.prepaid_pkr) << c.what;
        EXPECT_EQ(running.started_at, start_second) << c.what;

        ASSERT_TRUE(hub.engine.end_session(pc)) << c.what;
        const TileState ended = tile();
        EXPECT_EQ(ended.package_name, std::nullopt) << c.what;
        EXPECT_EQ(ended.prepaid_pkr, std::nullopt) << c.what;
        EXPECT_EQ(ended.started_at, std::nullopt) << c.what;
    }
}

// A package taken off the menu after the start still names the session's terms.
TEST_F(TileTermsTest, PackageSession_KeepsItsNameOnceThePackageIsRetired) {
    const hub::Package happy = hub.store.create_package("Happy hour", 60, 80);
    hub.engine.start_session(pc, {.mode = "package", .rate_pkr = 100, .package_id = happy.id});
    hub.store.set_package_active(happy.id, false);
    EXPECT_EQ(tile().package_name, "Happy hour");
}

TEST_F(TileTermsTest, Request_IsDatedWhenFirstSeenAndGoesWithItsAnswer) {
    hub.engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    EXPECT_EQ(tile().request_minutes, std::nullopt);
    EXPECT_EQ(tile().requested_at, std::nullopt);

    hub.now = T0 + 100.6;
    ask_for(20);
    EXPECT_EQ(tile().request_minutes, 20);
    hub.now = T0 + 160;
    EXPECT_EQ(tile().requested_at, std::int64_t(T0) + 100) << "a later read keeps the first date";

    ask_for(15); // a new request replaces the first one and is dated anew
    EXPECT_EQ(tile().request_minutes, 15);
    EXPECT_EQ(tile().requested_at, std::int64_t(T0) + 160);

    hub.engine.deny_request(pc);
    EXPECT_EQ(tile().request_minutes, std::nullopt);
    EXPECT_EQ(tile().requested_at, std::nullopt);

    hub.now = T0 + 200;
    ask_for(15); // the same minutes again: a new request, not the denied one come back
    EXPECT_EQ(tile().requested_at, std::int64_t(T0) + 200);
    hub.engine.approve_request(pc);
    EXPECT_EQ(tile().request_minutes, std::nullopt);
}

// The engine still holds a request of a session that was closed behind its back; the session now
// open on the PC has not asked for anything.
TEST_F(TileTermsTest, Request_OfAnEarlierSessionIsNotShownOnTheNextOne) {
    const hub::Session first =
        hub.engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    ask_for(30);
    hub.store.end_session(first.id, hub.now, 0, 0);
    hub.store.create_session(pc, "rate", hub.now, 60, 100);
    ASSERT_TRUE(hub.engine.pending_requests().contains(pc));
    EXPECT_EQ(tile().request_minutes, std::nullopt);
    EXPECT_EQ(tile().requested_at, std::nullopt);
}

TEST_F(TileTermsTest, ModelWithoutTheEngine_ShowsNoRequest) {
    const DashboardModel blind{hub.store, hub.server, [this] { return hub.now; }};
    hub.engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
    ask_for(20);
    const TileState seen = blind.tile_states().at(0);
    EXPECT_EQ(seen.request_minutes, std::nullopt);
    EXPECT_EQ(seen.mode, "rate");
}

} // namespace
} // namespace zentavo::viewmodel
