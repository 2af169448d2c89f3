#pragma once

#include "hub/common/local_time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Copies of the database file beside it, in "<data folder>/backups", named after the local time
// they were taken so that their names sort as their times: "zentavohq-hub-20250305-140709.sqlite".
namespace zentavo::hub {

inline constexpr const char* BACKUP_FOLDER = "backups";
// How many backups are kept; the oldest beyond it are deleted after each new one.
inline constexpr const char* BACKUP_KEEP_SETTING = "backup_keep";

// A backup could not be made; the text says why. The database itself is never touched.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BackupFile {
    std::filesystem::path path;
    LocalDateTime taken; // read from its name

    // The time is read from the name, so the path alone tells two apart.
    bool operator==(const BackupFile& other) const { return path == other.path; }
};

std::filesystem::path backup_folder(const std::filesystem::path& database);

// The backups of the database, oldest first; files named otherwise are none of them.
std::vector<BackupFile> list_backups(const std::filesystem::path& database);

// Copies the database, as one consistent snapshot read through a connection of its own, into
// the backup folder under the local time of `now`: written under a temporary name, then renamed.
// Writers on other connections go on meanwhile. Throws BackupError.
BackupFile make_backup(const std::filesystem::path& database, double now);

// Deletes the oldest backups beyond the newest `keep` (one is always kept). Throws BackupError
// naming a backup that could not be deleted.
void prune_backups(const std::filesystem::path& database, std::int64_t keep);

// Whether the file opens as a SQLite database and passes PRAGMA quick_check; opened read-only.
bool passes_quick_check(const std::filesystem::path& file);

// The newest backup that passes the quick check; none when there is none.
std::optional<BackupFile> latest_good_backup(const std::filesystem::path& database);

// "2025-03-05 14:07:09", the local time the backup was taken.
std::string backup_time_text(const BackupFile& backup);

// Puts the backup in the database's place: the database file, with its WAL and shared-memory
// files, is first moved aside to "<name>.damaged-<local time of now>" (returned; none when there
// was no file), then the backup is copied under a temporary name and renamed into place. Throws
// BackupError.
std::optional<std::filesystem::path> restore_backup(const std::filesystem::path& database,
                                                    const BackupFile& backup, double now);

} // namespace zentavo::hub
