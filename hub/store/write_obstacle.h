#pragma once

#include <optional>
#include <string>

namespace zentavo::hub {

// Why the hub cannot write its data file at `db_path` (UTF-8), in words an operator can act on
// and naming the folder or file: "the data folder /srv/zone is read-only", "... is not writable
// (Permission denied)", "... does not exist". None when the folder takes a new file and the
// file, where it exists, opens for writing. It tries for real, with a probe file beside the
// data file, since permission bits say nothing about a read-only mount and nothing at all to
// an administrator.
std::optional<std::string> write_obstacle(const std::string& db_path);

} // namespace zentavo::hub
