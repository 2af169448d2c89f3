#pragma once

#include "hub/store/backup.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace zentavo::hub {
class Database;
} // namespace zentavo::hub

namespace zentavo::app {

// How often the schedule looks for a shift closed or a new day.
inline constexpr int BACKUP_CHECK_MS = 1000;

// Backups of the store's file (hub/store/backup.h): one on the first check of each local day
// that has none yet, and one after every shift close, whichever front end closed it. Each is
// made on a worker thread through a connection of its own, so agents and the web are never kept
// waiting, and the oldest beyond the backup_keep setting are deleted after it. A backup asked
// for while one is under way follows it.
class BackupSchedule : public QObject {
    Q_OBJECT
public:
    BackupSchedule(const hub::Database& store, std::filesystem::path database,
                   std::function<double()> now, QObject* parent = nullptr);
    // Waits for a backup under way.
    ~BackupSchedule() override;
    BackupSchedule(const BackupSchedule&) = delete;
    BackupSchedule& operator=(const BackupSchedule&) = delete;

    // Checks at once, then every BACKUP_CHECK_MS.
    void start();
    // Starts a backup when a shift has closed since the last check, or when today has none.
    void check();
    bool is_busy() const { return worker_.joinable(); }
    // Why the latest backup failed; none once one is made.
    const std::optional<std::string>& failure() const { return failure_; }

signals:
    void backup_made(const QString& path);
    void backup_failed(const QString& reason);

private:
    void begin_backup();
    // Back on the event loop with the worker's outcome.
    void finish_backup(std::optional<hub::BackupFile> made, const std::string& failure);

    const hub::Database& store_;
    std::filesystem::path database_;
    std::function<double()> now_;
    QTimer timer_;
    std::thread worker_;
    bool another_wanted_ = false;
    std::optional<std::int64_t> last_closed_shift_;
    std::optional<int> day_backed_up_; // yyyymmdd of the day's backup or of its try
    std::optional<std::string> failure_;
};

// The id of the shift closed last; none before the first close.
std::optional<std::int64_t> last_closed_shift_id(const hub::Database& store);

} // namespace zentavo::app
