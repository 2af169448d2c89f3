#pragma once

#include "hub/store/backup.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zentavo::hub {

// The open found a database file that is empty or that SQLite cannot read. Nothing was created
// or written; the text says what was found and names the latest good backup (or that there is
// none), for the operator to restore.
class DamagedDatabaseError : public std::runtime_error {
public:
    // `finding` completes "The database <path> ...": "is empty (0 bytes)", "is damaged: <why>".
    DamagedDatabaseError(const std::filesystem::path& database, const std::string& finding);

    const std::filesystem::path& database() const { return database_; }
    // "The database <path> is empty (0 bytes)."
    const std::string& finding() const { return finding_; }
    const std::optional<BackupFile>& latest_good_backup() const { return latest_good_backup_; }

private:
    DamagedDatabaseError(const std::filesystem::path& database, const std::string& finding,
                         std::optional<BackupFile> backup);

    std::filesystem::path database_;
    std::string finding_;
    std::optional<BackupFile> latest_good_backup_;
};

// Throws DamagedDatabaseError when the file exists and holds no byte: SQLite would take it for
// a new database and the hub for a fresh install.
void refuse_empty_database(const std::filesystem::path& database);

// Whether an SQLite result code says the file is not a database or is corrupt.
bool is_damage_code(int sqlite_code);

} // namespace zentavo::hub
