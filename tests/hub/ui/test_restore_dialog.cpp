// A console started on an emptied database: the dialog says what was found and its button
// restores the latest good backup, after which the console runs on the backup's rows.
#include "hub/store/backup.h"
#include "hub/store/database.h"
#include "hub/ui/shell/console.h"
#include "hub/ui/shell/restore_dialog.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zentavo::ui {
namespace {

namespace fs = std::filesystem;
namespace zt = zentavo::testing;

// An object of the whole program, so the variable is set before the first test starts a console.
// It names a loopback address, which keeps release lookups off the network.
const zt::ScopedEnv NO_RELEASE_SERVICE("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9"));

class RestoreAtStart : public ::testing::Test {
protected:
    zt::TempDir dir;
    fs::path database = fs::path(dir.file_std("zentavohq-hub.sqlite"));
    // Fixed, because the expected names are made from it: the backup is dated one hour earlier,
    // 08:00:00, and the damaged file is stamped 090000.
    const double clock = hub::local_midnight(2031, 5, 7) + 9 * 3600; // 09:00, a day no run has

    void SetUp() override {
        hub::Database store(database.string());
        store.set_setting("brand", "Restored Zone");
        store.close();
        // The order matters: the store is closed, the backup is made while the file still holds
        // the brand, and only then is the file cut to 0 bytes.
        hub::make_backup(database, clock - 3600);
        fs::resize_file(database, 0);
    }
    BootOptions options() const {
        // Port 0 lets the system pick free ports, so a running hub does not get in the way.
        return {.db_path = database.string(),
                .host = "127.0.0.1",
                .tcp_port = 0,
                .udp_port = 0,
                .tray = HubMainWindow::Tray::absent,
                .on_quit = [] {},
                .now = [this] { return clock; }};
    }
    // Answers as the operator would by clicking the dialog's button, and keeps what it said.
    std::function<bool(const hub::DamagedDatabaseError&)> click(bool restore) {
        return [this, restore](const hub::DamagedDatabaseError& damaged) {
            RestoreDialog dialog(damaged);
            // Kept as text, because the dialog is gone once this function returns.
            shown = restore_dialog_text(damaged);
            if (dialog.restore_button())
                button = dialog.restore_button()->text();
            QPushButton* answer = restore ? dialog.restore_button() : dialog.quit_button();
            // Queued before exec(), which blocks in its own event loop; the click is delivered
            // inside that loop and ends it.
            QTimer::singleShot(0, answer, &QPushButton::click);
            return dialog.exec() == QDialog::Accepted;
        };
    }

    std::optional<QString> shown;
    QString button;
};

TEST_F(RestoreAtStart, TheDialogsRestoreButtonPutsTheBackupBackAndTheConsoleStarts) {
    const zt::ScopedEnv password("ZENTAVOHQ_ADMIN_PASSWORD", QByteArray("known-password"));
    const auto console = boot_or_restore(options(), click(true));
    ASSERT_TRUE(console);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->startsWith(
        QString::fromStdString("The database " + database.string() + " is empty (0 bytes).")))
        << shown->toStdString();
    EXPECT_EQ(button, "Restore the backup of 2031-05-07 08:00:00");
    EXPECT_EQ(console->core->runtime.store->get_setting("brand", ""), "Restored Zone");
    // The empty file is moved aside and kept, not overwritten by the backup.
    EXPECT_EQ(fs::file_size(database.string() + ".damaged-20310507-090000"), 0u);
}

TEST_F(RestoreAtStart, QuittingLeavesTheEmptyFileAsItWas) {
    // Declining lets the original error out to the caller, with file and backup untouched.
    EXPECT_THROW(boot_or_restore(options(), click(false)), hub::DamagedDatabaseError);
    ASSERT_TRUE(shown);
    EXPECT_EQ(fs::file_size(database), 0u);
    EXPECT_EQ(hub::list_backups(database).size(), 1u);
    EXPECT_FALSE(fs::exists(database.string() + ".damaged-20310507-090000"));
}

} // namespace
} // namespace zentavo::ui
