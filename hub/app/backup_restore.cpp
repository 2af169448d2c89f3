/*
 * Turns a damaged-database error into either a restored backup and a sentence about it, or the
 * advice for a service that will not start, depending on whether the error carries a good backup.
 */
#include "hub/app/backup_restore.h"

#include "hub/app/data_folder.h"

#include <stdexcept>

namespace zentavo::app {

std::string restore_latest_backup(const hub::DamagedDatabaseError& damaged, double now) {
    const auto& backup = damaged.latest_good_backup();
    if (!backup)
        throw std::logic_error("no good backup to restore");
    const auto aside = hub::restore_backup(damaged.database(), *backup, now);
    std::string said = "Restored the backup of " + hub::backup_time_text(*backup) + " (" +
                       path_text(backup->path) + ")";
    if (aside)
        said += "; the damaged file is kept as " + path_text(*aside);
    return said + ".";
}

// Both texts start with a space because they are appended to a message that already ends its
// sentence.
std::string service_restore_hint(const hub::DamagedDatabaseError& damaged) {
    if (!damaged.latest_good_backup())
        return " Nothing was changed; copy a backup into its place by hand, or move the file "
               "away to start afresh.";
    return std::string(" Nothing was changed; start with --") + RESTORE_LATEST_BACKUP_FLAG +
           " to restore that backup (the damaged file is kept beside it).";
}

} // namespace zentavo::app
