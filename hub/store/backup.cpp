#include "hub/store/backup.h"

#include "core/platform.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <cstdio>
#include <regex>
#include <sqlite3.h>
#include <system_error>

namespace zentavo::hub {

namespace {

constexpr const char* PARTIAL_SUFFIX = ".part";

// "20250305-140709"
std::string stamp_text(const LocalDateTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return text;
}

std::string utf8(const std::filesystem::path& path) {
    return core::platform::utf8_from_path(path);
}

std::string backup_name(const std::filesystem::path& database, const LocalDateTime& taken) {
    return utf8(database.stem()) + "-" + stamp_text(taken) + utf8(database.extension());
}

// The time in a backup's name, none for a file that is not one of the database's backups.
std::optional<LocalDateTime> time_in_name(const std::filesystem::path& database,
                                          const std::string& name) {
    const std::string prefix = utf8(database.stem()) + "-";
    const std::string suffix = utf8(database.extension());
    if (name.size() != prefix.size() + 15 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    static const std::regex stamp("(\\d{4})(\\d\\d)(\\d\\d)-(\\d\\d)(\\d\\d)(\\d\\d)");
    std::smatch match;
    const std::string middle = name.substr(prefix.size(), 15);
    if (!std::regex_match(middle, match, stamp))
        return std::nullopt;
    return LocalDateTime{.year = std::stoi(match[1]),
                         .month = std::stoi(match[2]),
                         .day = std::stoi(match[3]),
                         .hour = std::stoi(match[4]),
                         .minute = std::stoi(match[5]),
                         .second = std::stoi(match[6])};
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       const std::string& why) {
    throw BackupError(what + " " + utf8(path) + ": " + why);
}

void rename_or_fail(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error)
        fail("cannot rename", from, error.message());
}

// Copies every page of `source` into the new file `target` in one step, so under one read
// transaction: the copy is the database as one commit left it, however many follow meanwhile.
// The copy leaves WAL mode, so that reading it later never creates files beside it.
void copy_database(const std::filesystem::path& source, const std::filesystem::path& target) {
    const SQLite::Database from(utf8(source), SQLite::OPEN_READONLY);
    SQLite::Database to(utf8(target), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    sqlite3_backup* copy = sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main");
    if (!copy)
        throw SQLite::Exception(to.getHandle());
    sqlite3_backup_step(copy, -1);
    if (sqlite3_backup_finish(copy) != SQLITE_OK)
        throw SQLite::Exception(to.getHandle());
    to.exec("PRAGMA journal_mode = DELETE");
}

} // namespace

std::filesystem::path backup_folder(const std::filesystem::path& database) {
    return database.parent_path() / BACKUP_FOLDER;
}

std::vector<BackupFile> list_backups(const std::filesystem::path& database) {
    std::vector<BackupFile> backups;
    std::error_code unreadable;
    for (const auto& entry :
         std::filesystem::directory_iterator(backup_folder(database), unreadable)) {
        if (!entry.is_regular_file(unreadable))
            continue;
        if (const auto taken = time_in_name(database, utf8(entry.path().filename())))
            backups.push_back({.path = entry.path(), .taken = *taken});
    }
    // The names sort as their times.
    std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.path.filename() < b.path.filename();
    });
    return backups;
}

BackupFile make_backup(const std::filesystem::path& database, double now) {
    const std::filesystem::path folder = backup_folder(database);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        fail("cannot make the backup folder", folder, error.message());
    const LocalDateTime taken = to_local(now);
    const std::filesystem::path target = folder / backup_name(database, taken);
    std::filesystem::path partial = target;
    partial += PARTIAL_SUFFIX;
    // What an interrupted backup left behind is no backup.
    std::filesystem::remove(partial, error);
    try {
        copy_database(database, partial);
    } catch (const SQLite::Exception& refusal) {
        std::filesystem::remove(partial, error);
        fail("cannot back up", database, refusal.what());
    }
    rename_or_fail(partial, target);
    return {.path = target, .taken = taken};
}

void prune_backups(const std::filesystem::path& database, std::int64_t keep) {
    const std::vector<BackupFile> backups = list_backups(database);
    const auto kept = std::size_t(std::max<std::int64_t>(keep, 1));
    for (std::size_t i = 0; i + kept < backups.size(); ++i) {
        std::error_code error;
        if (!std::filesystem::remove(backups[i].path, error) && error)
            fail("cannot delete the old backup", backups[i].path, error.message());
    }
}

bool passes_quick_check(const std::filesystem::path& file) {
    try {
        SQLite::Database db(utf8(file), SQLite::OPEN_READONLY);
        return db.execAndGet("PRAGMA quick_check").getString() == "ok";
    } catch (const SQLite::Exception&) {
        return false;
    }
}

std::optional<BackupFile> latest_good_backup(const std::filesystem::path& database) {
    const std::vector<BackupFile> backups = list_backups(database);
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
        if (passes_quick_check(backup->path))
            return *backup;
    }
    return std::nullopt;
}

std::string backup_time_text(const BackupFile& backup) {
    char text[32];
    const LocalDateTime& t = backup.taken;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::optional<std::filesystem::path> restore_backup(const std::filesystem::path& database,
                                                    const BackupFile& backup, double now) {
    std::optional<std::filesystem::path> aside;
    std::error_code error;
    if (std::filesystem::exists(database, error)) {
        aside = database;
        *aside += ".damaged-" + stamp_text(to_local(now));
        rename_or_fail(database, *aside);
    }
    // A WAL left beside the restored file would be replayed into it; it goes with the file it
    // belongs to, under the name SQLite pairs with the new one.
    for (const char* companion : {"-wal", "-shm"}) {
        std::filesystem::path file = database;
        file += companion;
        if (!std::filesystem::exists(file, error))
            continue;
        if (!aside)
            fail("cannot restore over", file, "its database file is missing");
        std::filesystem::path moved = *aside;
        moved += companion;
        rename_or_fail(file, moved);
    }
    std::filesystem::path partial = database;
    partial += PARTIAL_SUFFIX;
    if (!std::filesystem::copy_file(backup.path, partial,
                                    std::filesystem::copy_options::overwrite_existing, error))
        fail("cannot copy the backup", backup.path, error.message());
    rename_or_fail(partial, database);
    return aside;
}

} // namespace zentavo::hub
