#pragma once

#include "hub/store/damaged_database.h"

#include <string>

namespace zentavo::app {

// The service's flag that restores the latest good backup when the database is found empty or
// damaged; a database that opens is left as it is.
inline constexpr const char* RESTORE_LATEST_BACKUP_FLAG = "restore-latest-backup";

// Puts the latest good backup that `damaged` names in the database's place, the damaged file
// kept aside, and returns the sentence that says so. Throws hub::BackupError, and
// std::logic_error when the error names no backup.
std::string restore_latest_backup(const hub::DamagedDatabaseError& damaged, double now);

// What a service that will not start on the damaged database adds: the flag that restores the
// backup, or, without one, where to look.
std::string service_restore_hint(const hub::DamagedDatabaseError& damaged);

} // namespace zentavo::app
