#include "hub/agent_client.h"
#include "hub/store/database.h"
#include "hub/ui/dashboard/dashboard_grid.h"
#include "hub/ui/shared/theme.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/shell.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace ui = zentavo::ui;
namespace zt = zentavo::testing;
namespace theme = zentavo::ui::theme;

// One PC of the sample zone: how it is numbered and named, and the session it has.
struct SamplePc {
    // Without a value the PC gets no number and its name goes unused, as in the last entry.
    std::optional<std::int64_t> number;
    const char* name;
    bool connected;
    const char* mode; // "" for no session
    int planned_minutes;
    double started_minutes_ago;
    int rate;
};

// Planned minus started minutes drives the counters checked below: PC 3 has 60 - 53 = 7 left and
// PC 8 has 45 - 37 = 8, the two warnings, while PC 6 is one minute past its 30 and is the locked
// one. Changing a row can change the expected values.
const SamplePc ZONE[] = {
    {1, "", true, "rate", 60, 12, 150},
    {2, "", true, "rate", 120, 75, 150},
    {3, "", true, "rate", 60, 53, 150},
    {4, "", true, "", 0, 0, 150},
    {5, "Streaming Booth", true, "prepaid", 90, 20, 200},
    {6, "", true, "rate", 30, 31, 150},
    {7, "", true, "", 0, 0, 150},
    {8, "", true, "rate", 45, 37, 150},
    {9, "VIP 1", true, "rate", 180, 40, 250},
    {10, "VIP 2", true, "", 0, 0, 250},
    {11, "", false, "", 0, 0, 150},
    {std::nullopt, "", true, "", 0, 0, 100},
};

// The whole console on loopback ports with a dozen PCs, as an operator sees it during an evening.
TEST(ConsoleRender, ADozenPcsSomeInSessionLookLikeTheDarkConsole) {
    theme::apply_app_theme(*qApp);
    zt::TempDir dir;
    qputenv("ZENTAVOHQ_ADMIN_PASSWORD", "render-password");
    qputenv("ZENTAVOHQ_RELEASE_API", "http://127.0.0.1:9");
    // Port 0 lets the system pick a free port, so the agents must ask the running server for
    // bound_port().
    const auto console = ui::_boot({.db_path = dir.file_std("hub.sqlite"),
                                    .host = "127.0.0.1",
                                    .tcp_port = 0,
                                    .udp_port = 0,
                                    .tray = ui::HubMainWindow::Tray::absent,
                                    .on_quit = [] {}});
    zentavo::hub::Database& store = *console->core->runtime.store;
    const std::string secret = store.get_setting("zone_secret", "");
    // Keeps each agent alive until the checks are done; an agent destroyed inside the loop would
    // not count as online. Being declared after the console, the agents also go before it.
    std::vector<std::unique_ptr<zt::AgentClient>> agents;
    const double now = zentavo::hub::system_now();
    int index = 0;
    for (const SamplePc& pc : ZONE) {
        const std::string mac =
            QStringLiteral("02:00:00:00:01:%1").arg(++index, 2, 10, QLatin1Char('0')).toStdString();
        std::int64_t id = 0;
        if (pc.connected) {
            agents.push_back(
                std::make_unique<zt::AgentClient>(console->core->runtime.server->bound_port()));
            agents.back()->hello(zt::hello_payload(mac, secret));
            id = store.get_pc_by_mac(mac)->id;
        } else {
            // The offline PC is only registered in the store, so it counts among the 12 but not
            // the 11 online.
            id = store.resolve_or_create(mac, "hw", "GAMER-OFF").id;
        }
        if (pc.number)
            store.assign_pc_number(id, *pc.number, pc.name);
        store.set_pc_rate(id, pc.rate);
        // Tests the first character, so an empty mode creates no session.
        if (*pc.mode)
            store.create_session(id, pc.mode, now - pc.started_minutes_ago * 60, pc.planned_minutes,
                                 pc.rate, std::nullopt, std::nullopt, std::nullopt,
                                 std::string(pc.mode) == "prepaid"
                                     ? std::optional<std::int64_t>(300)
                                     : std::nullopt);
    }
    console->window->showNormal();
    console->window->resize(1600, 940);
    console->tick();
    QApplication::processEvents();

    ASSERT_EQ(console->grid->tiles().size(), std::size(ZONE));
    EXPECT_EQ(console->shell->kpi("online").value(), "11/12");
    EXPECT_EQ(console->shell->kpi("warning").value(), "2");
    EXPECT_EQ(console->shell->kpi("locked").value(), "1");

    const QImage shot = console->window->grab().toImage();
    // The picture the README shows; copied to docs/ by hand when the look changes.
    EXPECT_TRUE(shot.save(QStringLiteral(ZENTAVO_BINARY_ROOT "/console.png")));
    // Holds at a device pixel ratio of 1, since a grabbed image is measured in device pixels.
    EXPECT_EQ(shot.size(), QSize(1600, 940));
    const QPoint header_spot = console->shell->mapTo(console->window.get(), QPoint(700, 4));
    EXPECT_EQ(shot.pixelColor(header_spot), QColor(theme::BG_ELEV));
    const QPoint wall_spot = console->grid->mapTo(console->window.get(), QPoint(4, 4));
    EXPECT_EQ(shot.pixelColor(wall_spot), QColor(theme::BG));
}

} // namespace
