#include "hub/db.h"
#include "hub/test_reports_support.h"
#include "hub/ui/audit.h"
#include "hub/ui/audit_panel.h"
#include "hub/ui/panels.h"
#include "hub/ui/print_qt.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zentavo::hub::AuditEvent;
using zentavo::testing::ScopedTimeZone;
using zentavo::ui::AuditController;
using zentavo::ui::AuditPanel;

// 2025-03-05 09:07:59 UTC.
constexpr double MARCH_5 = 1741165679.0;

TEST(AuditController, GivesTheNewestHundredNewestFirst) {
    zentavo::testing::TempDir dir;
    zentavo::hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    for (int i = 0; i < 130; ++i)
        store.record_audit(MARCH_5 + i, i % 2 ? std::optional<std::int64_t>(i) : std::nullopt,
                           "event", std::to_string(i));
    AuditController controller(store);
    const std::vector<AuditEvent> events = controller.recent();
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front().detail, "129");
    EXPECT_EQ(events.back().detail, "30");
    EXPECT_EQ(controller.recent(3).size(), 3u);
}

struct RowCase {
    AuditEvent event;
    const char* zone;
    const char* text;
};

class AuditRowTextTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(AuditRowTextTest, ShowsLocalTimePcEventAndDetail) {
    const RowCase& c = GetParam();
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(zentavo::ui::audit_row_text(c.event), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Events, AuditRowTextTest,
    ::testing::Values(
        RowCase{{.id = 1, .ts = MARCH_5, .pc_id = 7, .event = "session_start", .detail = "rate"},
                "UTC",
                "2025-03-05 09:07 \u00b7 PC 7 \u00b7 session_start \u00b7 rate"},
        RowCase{{.id = 2, .ts = MARCH_5, .pc_id = 7, .event = "session_start", .detail = "rate"},
                "Asia/Karachi",
                "2025-03-05 14:07 \u00b7 PC 7 \u00b7 session_start \u00b7 rate"},
        RowCase{{.id = 3,
                 .ts = MARCH_5,
                 .pc_id = std::nullopt,
                 .event = "settings",
                 .detail = std::nullopt},
                "UTC",
                "2025-03-05 09:07 \u00b7 PC \u2014 \u00b7 settings \u00b7 "},
        RowCase{{.id = 4, .ts = MARCH_5 + 0.999, .pc_id = 12, .event = "bypass", .detail = ""},
                "America/New_York",
                "2025-03-05 04:07 \u00b7 PC 12 \u00b7 bypass \u00b7 "}));

TEST(AuditPanel, RowsFollowTheEventsNewestFirst) {
    ScopedTimeZone zone("UTC");
    AuditPanel page;
    EXPECT_EQ(page.objectName(), "panel");
    const std::vector<AuditEvent> first = {
        {.id = 8, .ts = MARCH_5 + 60, .pc_id = 2, .event = "end", .detail = "Rs 150"},
        {.id = 5, .ts = MARCH_5, .pc_id = 2, .event = "start", .detail = "rate"}};
    page.set_rows(first);
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows().at(8)->objectName(), "row");
    EXPECT_EQ(page.rows().at(8)->findChild<QLabel*>()->text(),
              "2025-03-05 09:08 \u00b7 PC 2 \u00b7 end \u00b7 Rs 150");

    QPointer<QFrame> kept = page.rows().at(8);
    page.set_rows(first);
    EXPECT_EQ(page.rows().at(8), kept.data());

    std::vector<AuditEvent> newer = first;
    newer.insert(
        newer.begin(),
        {.id = 9, .ts = MARCH_5 + 120, .pc_id = std::nullopt, .event = "settings", .detail = {}});
    page.set_rows(newer);
    ASSERT_EQ(page.rows().size(), 3u);
    EXPECT_EQ(page.findChild<zentavo::ui::RowList*>()->shown(),
              (std::vector<QFrame*>{page.rows().at(9), page.rows().at(8), page.rows().at(5)}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
}

} // namespace
