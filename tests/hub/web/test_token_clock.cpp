// Web logins across a step of the wall clock: tokens are dated by the steady clock since the
// start, so a clock set back or forward neither refuses a login nor lengthens it.
#include "hub/web/web_harness.h"

#include <gtest/gtest.h>

namespace zentavo::web {
namespace {

using testing::WebHub;

// The harness's companion, rebuilt on a steady clock of its own beside the hub's wall clock.
struct SteppedWebHub : WebHub {
    double steady = 20.0;

    SteppedWebHub() {
        app = std::make_unique<WebApp>(
            store, model, viewmodel::SessionActions(engine), signing_key,
            hub::Clocks{.wall = [this] { return now; }, .steady = [this] { return steady; }});
        port = start_web_server(*app, "127.0.0.1", 0)->serverPort();
    }
    void run(double seconds) {
        now += seconds;
        steady += seconds;
    }
};

TEST(TokenClock, AStepOfTheWallClockNeitherRefusesNorLengthensALogin) {
    const struct {
        const char* name;
        double step;
    } steps[] = {{"back one hour", -3600.0},
                 {"back a day", -86400.0},
                 {"forward one hour", 3600.0},
                 {"forward 13 hours", 13 * 3600.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        SteppedWebHub hub;
        const std::string cookie = hub.login();
        ASSERT_FALSE(cookie.empty());
        hub.run(60);
        hub.now += step.step;
        EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
        // A login made after the step lives its 12 hours from then, as the first lives its own.
        const std::string later = hub.login();
        hub.run(TOKEN_MAX_AGE_S - 60);
        EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
        hub.run(2);
        EXPECT_EQ(hub.get("/api/state", cookie).status, 401);
        EXPECT_EQ(hub.get("/api/state", later).status, 200);
    }
}

} // namespace
} // namespace zentavo::web
