#include "hub/controllers/audit_controller.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/test_reports_support.h"
#include "hub/ui/audit/audit_page.h"
#include "hub/ui/audit/audit_panel.h"
#include "hub/ui/print_qt.h"
#include "hub/ui/shared/panels.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vector>

namespace {

using zentavo::controllers::AuditController;
using zentavo::hub::AuditEvent;
using zentavo::hub::AuditLine;
using zentavo::testing::ScopedTimeZone;
using zentavo::ui::AuditPanel;
namespace hub = zentavo::hub;
namespace ui = zentavo::ui;
namespace controllers = zentavo::controllers;

// 2025-03-05 09:07:59 UTC.
constexpr double MARCH_5 = 1741165679.0;

// Every text of a row, time first.
QStringList texts_of(const QWidget* row) {
    QStringList texts;
    // The labels come in child order, which puts the time before the sentence.
    for (const QLabel* label : row->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(AuditController, GivesTheNewestHundredNewestFirst) {
    zentavo::testing::TempDir dir;
    hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    for (int i = 0; i < 130; ++i)
        store.record_audit(MARCH_5 + i, i % 2 ? std::optional<std::int64_t>(i) : std::nullopt,
                           "event", std::to_string(i));
    controllers::AuditController controller(store);
    const std::vector<AuditEvent> events = controller.recent();
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front().detail, "129");
    EXPECT_EQ(events.back().detail, "30");
    EXPECT_EQ(controller.recent(3).size(), 3u);
}

TEST(AuditFormatWhen, ShowsTheLocalTimeToTheMinute) {
    const std::pair<const char*, const char*> cases[] = {
        {"UTC", "2025-03-05 09:07"},
        {"Asia/Karachi", "2025-03-05 14:07"},
        {"America/New_York", "2025-03-05 04:07"},
    };
    for (const auto& [zone, text] : cases) {
        ScopedTimeZone scoped(zone);
        // The added 0.999 s makes the time 09:07:59.999, so a format that rounded instead of
        // cutting off would show 09:08.
        EXPECT_EQ(ui::_format_when(MARCH_5 + 0.999), text) << zone;
    }
}

// Builds a line with just the parts the panel tests look at: the id that keys the row, the time
// and the finished sentence.
AuditLine line(std::int64_t id, double ts, const char* sentence) {
    return {.event = {.id = id, .ts = ts, .pc_id = std::nullopt, .event = "e", .detail = {}},
            .pc = "",
            .sentence = sentence};
}

TEST(AuditPanel, RowsFollowTheLinesNewestFirst) {
    ScopedTimeZone zone("UTC");
    AuditPanel page;
    EXPECT_EQ(page.objectName(), "panel");
    const std::vector<AuditLine> first = {line(8, MARCH_5 + 60, "Station 2: locked by the console"),
                                          line(5, MARCH_5, "Station 2: unlocked by the console")};
    // The second argument tells whether older lines remain. With false the status gives a plain
    // count and the button is hidden; with true the count becomes "The newest 3 events" and the
    // button shows.
    page.set_lines(first, false);
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows().at(8)->objectName(), "row");
    EXPECT_EQ(texts_of(page.rows().at(8)),
              (QStringList{"2025-03-05 09:08", "Station 2: locked by the console"}));
    EXPECT_EQ(page.status_label()->text(), "2 events");
    EXPECT_TRUE(page.more_button()->isHidden());

    // Setting equal lines again must keep the same row widget. The QPointer turns null once that
    // widget is deleted, which the check after the changed list relies on.
    QPointer<QFrame> kept = page.rows().at(8);
    page.set_lines(first, false);
    EXPECT_EQ(page.rows().at(8), kept.data());

    std::vector<AuditLine> newer = first;
    newer.insert(newer.begin(), line(9, MARCH_5 + 120, "Settings changed by the console"));
    page.set_lines(newer, true);
    EXPECT_EQ(page.findChild<ui::RowList*>()->shown(),
              (std::vector<QFrame*>{page.rows().at(9), page.rows().at(8), page.rows().at(5)}));
    EXPECT_EQ(page.status_label()->text(), "The newest 3 events");
    EXPECT_FALSE(page.more_button()->isHidden());
    // Replaced rows are deleted later through the event queue, and no event loop runs here, so the
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());

    page.set_lines({}, false);
    EXPECT_EQ(page.status_label()->text(), "No events match these filters.");
}

TEST(AuditPanel, TheControlsSetTheFilterAndAskForNewLines) {
    ScopedTimeZone zone("Asia/Karachi");
    // The fixed clock gives the day editor its starting date: 09:07 UTC is 14:07 on the same day
    // in Karachi.
    AuditPanel page(nullptr, [] { return MARCH_5; });
    QSignalSpy asked(&page, &AuditPanel::query_changed);
    EXPECT_EQ(page.filter(), hub::AuditFilter{});
    EXPECT_TRUE(page.all_days_box()->isChecked());
    EXPECT_FALSE(page.day_edit()->isEnabled());
    EXPECT_EQ(page.day_edit()->date(), QDate(2025, 3, 5));

    // Picking a day leaves "All days"; the day runs from local midnight to the next.
    page.day_edit()->setDate(QDate(2025, 3, 4));
    EXPECT_FALSE(page.all_days_box()->isChecked());
    // Setting the date also unticks the box, yet the two changes together ask just once.
    EXPECT_EQ(asked.count(), 1);
    const double march_4 = 1741028400.0; // 2025-03-04 00:00 +05:00
    EXPECT_EQ(page.filter().from, march_4);
    EXPECT_EQ(page.filter().until, march_4 + 86400);

    // Filling the PC list asks for nothing: the count of 3 below is the date, the PC and the kind.
    page.set_pcs({{3, "Station 5"}, {9, "PC 8"}});
    page.pc_box()->setCurrentText("PC 8");
    EXPECT_EQ(page.filter().pc_id, 9);
    page.kind_box()->setCurrentText("Logins");
    EXPECT_EQ(page.filter().events, (std::vector<std::string>{"web_login", "web_login_failed"}));
    EXPECT_EQ(asked.count(), 3);

    // "Show more" asks for another page of lines; a new filter starts from one page again.
    page.more_button()->click();
    page.more_button()->click();
    // One page at the start and one more for each of the two clicks.
    EXPECT_EQ(page.limit(), 3 * AuditPanel::PAGE_SIZE);
    page.all_days_box()->setChecked(true);
    EXPECT_EQ(page.limit(), AuditPanel::PAGE_SIZE);
    EXPECT_EQ(page.filter().from, std::nullopt);
    EXPECT_EQ(asked.count(), 6);

    // The PC list follows the registry and keeps the choice; a chosen PC that goes means all.
    page.set_pcs({{1, "Station 1"}, {3, "Station 5"}, {9, "PC 8"}});
    EXPECT_EQ(page.filter().pc_id, 9);
    EXPECT_EQ(asked.count(), 6);
    // PC 9 is gone, so the choice falls back to all PCs. That changes the filter and is signalled,
    // unlike the update before it; the two entries left are "all" and Station 1.
    page.set_pcs({{1, "Station 1"}});
    EXPECT_EQ(page.filter().pc_id, std::nullopt);
    EXPECT_EQ(page.pc_box()->count(), 2);
    EXPECT_EQ(asked.count(), 7);
}

TEST(AuditPage, ShowMoreBringsOlderLinesUntilNoneAreLeft) {
    zentavo::testing::TempDir dir;
    hub::Database store(dir.file_std("zentavohq-hub.sqlite"));
    const std::int64_t total = 2 * AuditPanel::PAGE_SIZE + 50;
    for (std::int64_t i = 0; i < total; ++i)
        store.record_audit(MARCH_5 + i, std::nullopt, hub::audit_event::password_changed, "{}");
    controllers::AuditController controller(store);
    AuditPanel page;
    ui::connect_audit_page(controller, page);
    ui::refresh_audit_page(controller, page);
    for (const std::int64_t expected : {AuditPanel::PAGE_SIZE, 2 * AuditPanel::PAGE_SIZE, total}) {
        EXPECT_EQ(static_cast<std::int64_t>(page.rows().size()), expected);
        EXPECT_EQ(page.more_button()->isHidden(), expected == total);
        page.more_button()->click();
    }
}

} // namespace
