/*
 * Decides on the event loop when a backup is due and makes it on a worker thread. A timer runs
 * check, which compares the last closed shift and the local day with the remembered ones and calls
 * begin_backup; the worker posts its outcome back to finish_backup, which joins it and starts a
 * follow-up if one was asked for. The schedule's fields are touched on the event loop alone, so
 * they need no lock.
 */
#include "hub/app/backup_schedule.h"

#include "hub/app/data_folder.h"
#include "hub/common/whole_number.h"
#include "hub/store/database.h"
#include "hub/store/setting_defaults.h"

#include <exception>

namespace zentavo::app {

namespace {

// Packs a date into one comparable number: 7 March 2025 gives 20250000 + 300 + 7 = 20250307.
int day_number(const hub::LocalDateTime& time) {
    return time.year * 10000 + time.month * 100 + time.day;
}

// The backup_keep setting; its build default when it holds no whole number or cannot be read.
std::int64_t backups_to_keep(const hub::Database& store) {
    const std::string fallback(hub::setting_default(hub::BACKUP_KEEP_SETTING));
    std::optional<std::int64_t> keep;
    try {
        keep = hub::whole_number_in(store.get_setting(hub::BACKUP_KEEP_SETTING, fallback));
    } catch (const std::exception&) {
    }
    return keep.value_or(hub::parse_whole_number(fallback));
}

} // namespace

// With shift 8 open and shift 7 closed it returns 7; once 8 closes, it returns 8, and that change
// is what check looks for.
std::optional<std::int64_t> last_closed_shift_id(const hub::Database& store) {
    // At most one shift is open, and it is the newest: the closed one is among the newest two.
    for (const hub::Shift& shift : store.list_shifts(2)) {
        if (shift.closed_at)
            return shift.id;
    }
    return std::nullopt;
}

BackupSchedule::BackupSchedule(const hub::Database& store, std::filesystem::path database,
                               std::function<double()> now, QObject* parent)
    : QObject(parent)
    , store_(store)
    , database_(std::move(database))
    , now_(std::move(now))
    , last_closed_shift_(last_closed_shift_id(store)) {
    // Takes the day from the backups on disk, so a restart on a day that already has one does not
    // make another.
    const auto backups = hub::list_backups(database_);
    if (!backups.empty())
        day_backed_up_ = day_number(backups.back().taken);
    connect(&timer_, &QTimer::timeout, this, &BackupSchedule::check);
}

BackupSchedule::~BackupSchedule() {
    if (worker_.joinable())
        worker_.join();
}

void BackupSchedule::start() {
    timer_.start(BACKUP_CHECK_MS);
    check();
}

void BackupSchedule::check() {
    bool due = false;
    try {
        const auto closed = last_closed_shift_id(store_);
        // A failed read leaves the remembered id alone, so a close missed now still counts on the
        // next check.
        due = closed != last_closed_shift_;
        last_closed_shift_ = closed;
    } catch (const std::exception&) {
        // The shifts are read again on the next check.
    }
    const int today = day_number(hub::to_local(now_()));
    if (day_backed_up_ != today) {
        day_backed_up_ = today; // a failed try waits for the next shift close or the next day
        due = true;
    }
    if (!due)
        return;
    // A flag, not a count: several requests during one backup lead to a single follow-up.
    if (is_busy())
        another_wanted_ = true;
    else
        begin_backup();
}

void BackupSchedule::begin_backup() {
    // The setting and the time are read here and copied into the worker, which so never uses
    // store_.
    const std::int64_t keep = backups_to_keep(store_);
    const double taken_at = now_();
    worker_ = std::thread([this, keep, taken_at, database = database_] {
        std::optional<hub::BackupFile> made;
        std::string failure;
        try {
            made = hub::make_backup(database, taken_at);
            hub::prune_backups(database, keep);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QMetaObject::invokeMethod(
            this, [this, made, failure] { finish_backup(made, failure); }, Qt::QueuedConnection);
    });
}

void BackupSchedule::finish_backup(std::optional<hub::BackupFile> made,
                                   const std::string& failure) {
    // The join comes first: until then is_busy stays true, and assigning a new thread to a
    // joinable worker_ would terminate the program.
    worker_.join();
    if (failure.empty()) {
        failure_.reset();
    } else {
        failure_ = "the backup failed: " + failure;
        emit backup_failed(QString::fromStdString(*failure_));
    }
    // When the backup was made but pruning failed, both signals are emitted.
    if (made)
        emit backup_made(QString::fromStdString(path_text(made->path)));
    if (another_wanted_) {
        another_wanted_ = false;
        begin_backup();
    }
}

} // namespace zentavo::app
