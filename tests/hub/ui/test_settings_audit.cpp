// What the settings controller writes to the audit log when the operator saves.
#include "hub/controllers/settings_controller.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
namespace controllers = zentavo::controllers;

using zentavo::hub::Actor;
namespace audit_event = zentavo::hub::audit_event;

// Member order matters here: store takes its path from dir and controller takes store, so each
// must be declared after what it uses. Destruction runs the other way, closing the store before
// its directory goes.
class SettingsAuditTest : public ::testing::Test {
protected:
    zentavo::testing::TempDir dir;
    zentavo::hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    // The controller's clock lambda reads this through this on every call, so a test can compare a
    // row's ts with it exactly.
    double now = 1700000000.0;
    zentavo::controllers::SettingsController controller{store, [this] { return now; }};
};

TEST_F(SettingsAuditTest, ASaveRecordsTheKeysItChangedAndNothingWhenNoneChanged) {
    store.ensure_defaults();
    // Writing back exactly what get_all returned shows that rows come from differences, not from
    // calls to update.
    controller.update(controller.get_all());
    EXPECT_TRUE(store.list_audit().empty()) << "saving what is stored changes nothing";

    zentavo::controllers::SettingsValues values = controller.get_all();
    values["brand"] = "Arena Fifty";
    values["auto_approve_cap"] = "30";
    controller.update(values);
    const std::vector<zentavo::hub::AuditEvent> rows = store.list_audit();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, audit_event::settings_changed);
    EXPECT_EQ(rows[0].ts, now);
    EXPECT_EQ(rows[0].pc_id, std::nullopt);
    EXPECT_EQ(rows[0].actor, Actor::console());
    // Both sides are parsed, so spacing and object key order don't count. Array order does:
    // auto_approve_cap must precede brand in keys, although brand was assigned first above.
    EXPECT_EQ(nlohmann::json::parse(*rows[0].detail),
              nlohmann::json::parse(R"({"keys":["auto_approve_cap","brand"],
                  "changes":{"auto_approve_cap":{"from":"","to":"30"},
                             "brand":{"from":"ZentavoHQ","to":"Arena Fifty"}}})"));

    // A refused save stores nothing and records nothing.
    values["rounding_step"] = "0";
    // Only rounding_step differs from what is stored by now, so it alone causes the throw, and the
    // count stays at the earlier save's one row.
    EXPECT_THROW(controller.update(values), std::exception);
    EXPECT_EQ(store.list_audit().size(), 1u);
}

TEST_F(SettingsAuditTest, APasswordChangeIsRecordedWithoutThePasswordOrItsHash) {
    controller.set_admin_password("a long new password");
    const std::vector<zentavo::hub::AuditEvent> rows = store.list_audit();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, audit_event::password_changed);
    EXPECT_EQ(rows[0].actor, Actor::console());
    // Comparing the whole string means that adding any field to this event's detail fails here.
    EXPECT_EQ(rows[0].detail, "{}");
    EXPECT_THROW(controller.set_admin_password("short"), std::exception);
    EXPECT_EQ(store.list_audit().size(), 1u);
}

} // namespace
