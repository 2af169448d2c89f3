/*
 * Turns a finding about the database file into one exception carrying both the operator's text and
 * its parts. The public constructor looks up the backup, and the private one builds everything
 * from that single result, so text and accessors agree.
 */
#include "hub/store/damaged_database.h"

#include "core/platform.h"

#include <sqlite3.h>
#include <system_error>

namespace zentavo::hub {

namespace {

std::string finding_text(const std::filesystem::path& database, const std::string& finding) {
    return "The database " + core::platform::utf8_from_path(database) + " " + finding + ".";
}

std::string full_text(const std::filesystem::path& database, const std::string& finding,
                      const std::optional<BackupFile>& backup) {
    const std::string found = finding_text(database, finding);
    if (!backup)
        return found + " No good backup was found in " +
               core::platform::utf8_from_path(backup_folder(database)) + ".";
    return found + " The latest good backup is " + core::platform::utf8_from_path(backup->path) +
           ", of " + backup_time_text(*backup) + ".";
}

} // namespace

// The `hub::` is needed: unqualified, the name would find the accessor of this class instead of
// the backup search.
DamagedDatabaseError::DamagedDatabaseError(const std::filesystem::path& database,
                                           const std::string& finding)
    : DamagedDatabaseError(database, finding, hub::latest_good_backup(database)) {}

// The base is initialised first and reads `backup` before the last member moves from it.
DamagedDatabaseError::DamagedDatabaseError(const std::filesystem::path& database,
                                           const std::string& finding,
                                           std::optional<BackupFile> backup)
    : std::runtime_error(full_text(database, finding, backup))
    , database_(database)
    , finding_(finding_text(database, finding))
    , latest_good_backup_(std::move(backup)) {}

void refuse_empty_database(const std::filesystem::path& database) {
    // With an error code, file_size does not throw for an absent file, so a first open passes
    // through.
    std::error_code missing;
    if (std::filesystem::file_size(database, missing) == 0 && !missing)
        throw DamagedDatabaseError(database, "is empty (0 bytes)");
}

bool is_damage_code(int sqlite_code) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX, 779, gives 11,
    // SQLITE_CORRUPT.
    const int primary = sqlite_code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

} // namespace zentavo::hub
