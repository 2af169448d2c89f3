#include "core/constants.h"
#include "hub/controllers/packages_controller.h"
#include "hub/controllers/pc_registry.h"
#include "hub/controllers/settings_controller.h"
#include "hub/engine_harness.h"
#include "hub/till/till.h"
#include "hub/viewmodel/actions.h"
#include "support/write_faults.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zentavo {
namespace {

// A zone with one connected PC and the front ends' ways of changing the store.
struct Zone {
    testing::WriteFaultsPrepared faults_prepared;
    testing::Hub hub;
    std::unique_ptr<testing::TestAgent> agent = hub.connect("02:00:00:00:00:01");
    std::int64_t pc = agent->pc_id();
    std::function<double()> clock = [this] { return hub.now; };
    hub::Till till{hub.store, clock};
    controllers::PcRegistry registry{hub.store, hub.server, clock};
    controllers::PackagesController packages{hub.store, clock};
    controllers::SettingsController settings{hub.store, clock};
    std::int64_t package = 0;
    std::int64_t session = 0;
    std::optional<hub::Settlement> settlement;

    std::int64_t rate() const { return hub.store.get_pc(pc)->default_rate_pkr; }

    void start() {
        hub.engine.start_session(pc, {.mode = "rate", .minutes = 60, .rate_pkr = 100});
        agent->next_frame(); // START_SESSION
    }

    void end() {
        hub.now += 30 * 60;
        session = hub.store.get_active_session(pc)->id;
        settlement = hub.engine.settle_session(pc);
        agent->next_frame(); // END_SESSION
    }

    // Every row of every table, as text: what the file holds.
    std::string contents() const {
        SQLite::Database file(hub.dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READONLY);
        SQLite::Statement tables(file, "SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%' ORDER BY name");
        std::string text;
        while (tables.executeStep()) {
            const std::string table = tables.getColumn(0).getString();
            SQLite::Statement rows(file, "SELECT * FROM \"" + table + "\"");
            text += table + ":\n";
            while (rows.executeStep()) {
                for (int column = 0; column < rows.getColumnCount(); ++column)
                    text += rows.getColumn(column).getString() + "|";
                text += "\n";
            }
        }
        return text;
    }
};

struct Act {
    const char* name;
    std::function<void(Zone&)> prepare;
    std::function<void(Zone&)> act;
    bool sends_to_agent = false;
};

const auto NOTHING = [](Zone&) {};

const std::vector<Act> ACTS = {
    {"PC rename", [](Zone& z) { z.hub.store.assign_pc_number(z.pc, 4, "Front"); },
     [](Zone& z) {
         z.registry.apply(z.pc, {.number = 4, .name = "Corner", .rate_pkr = z.rate()});
     }},
    {"PC renumber, rename and rate in one edit",
     [](Zone& z) { z.hub.store.assign_pc_number(z.pc, 4, "Front"); },
     [](Zone& z) { z.registry.apply(z.pc, {.number = 5, .name = "Corner", .rate_pkr = 250}); }},
    {"PC numbering", NOTHING,
     [](Zone& z) { z.registry.apply(z.pc, {.number = 7, .name = "Bar", .rate_pkr = z.rate()}); }},
    {"group add", NOTHING, [](Zone& z) { z.registry.add_group("VIP", 200); }},
    {"package add", NOTHING, [](Zone& z) { z.packages.create("Night", 300, 500); }},
    {"package deactivate", [](Zone& z) { z.package = z.packages.create("Night", 300, 500).id; },
     [](Zone& z) { z.packages.deactivate(z.package); }},
    {"settings save", NOTHING,
     [](Zone& z) {
         z.settings.update({{"brand", "Arena"}, {"rounding_step", "5"}});
     }},
    {"password change", NOTHING, [](Zone& z) { z.settings.set_admin_password("a-new-secret"); }},
    {"shift open", NOTHING, [](Zone& z) { z.till.open("Ali", 500); }},
    {"shift close", [](Zone& z) { z.till.open("Ali", 500); },
     [](Zone& z) { z.till.close(500, "all counted"); }},
    {"session start", NOTHING, [](Zone& z) { z.start(); }, true},
    {"prepaid session start with its payment", NOTHING,
     [](Zone& z) { viewmodel::SessionActions(z.hub.engine).start_prepaid(z.pc, 60, 100, 100); },
     true},
    {"session extend", [](Zone& z) { z.start(); },
     [](Zone& z) { z.hub.engine.extend_session(z.pc, 30); }, true},
    {"session end", [](Zone& z) { z.start(); }, [](Zone& z) { z.end(); }, true},
    {"lock", NOTHING, [](Zone& z) { z.hub.engine.lock(z.pc); }, true},
    {"settle",
     [](Zone& z) {
         z.start();
         z.end();
     },
     [](Zone& z) {
         z.till.settle(z.session, hub::PAYMENT_CASH, z.settlement->to_collect_pkr, "");
     }},
};

// The disk fills after every number of the act's writes in turn: the act is stored with its
// audit row, or it throws StoreWriteError, leaves the file as it was and tells the agent
// nothing.
TEST(ChangeWithAudit, AFullDiskStoresTheChangeAndItsRowTogetherOrNeither) {
    for (const Act& act : ACTS) {
        SCOPED_TRACE(act.name);
        int refusals = 0;
        bool stored = false;
        for (int let_through = 0; !stored && let_through < 100; ++let_through) {
            SCOPED_TRACE("disk full after " + std::to_string(let_through) + " writes");
            Zone zone;
            act.prepare(zone);
            const std::string before = zone.contents();
            const std::int64_t audit_before = zone.hub.store.latest_audit_id();
            bool refused = false;
            {
                testing::WriteFaults full(zone.hub.dir.path(), SQLITE_FULL, let_through);
                try {
                    act.act(zone);
                } catch (const hub::StoreWriteError&) {
                    refused = true;
                }
            }
            if (refused) {
                ++refusals;
                EXPECT_EQ(zone.contents(), before);
                if (act.sends_to_agent) {
                    // Frames keep their order: the refused act's would come first.
                    zone.hub.engine.send_message(zone.pc, "after");
                    EXPECT_EQ(zone.agent->next_frame().type, core::MESSAGE);
                }
            } else {
                stored = true;
                EXPECT_NE(zone.contents(), before);
                EXPECT_GT(zone.hub.store.latest_audit_id(), audit_before);
            }
        }
        EXPECT_TRUE(stored);
        EXPECT_GT(refusals, 0);
    }
}

} // namespace
} // namespace zentavo
