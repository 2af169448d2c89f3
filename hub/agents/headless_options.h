#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zentavo::hub {

// What the headless hub's command line asks for.
struct HeadlessOptions {
    // The whole hub without a window (--service) instead of the agent server and discovery alone.
    bool service = false;
    // The service's data folder (--data-dir); none keeps the console's.
    std::optional<QString> data_dir = std::nullopt;
    // When the service finds its database empty or damaged, the latest good backup is put in its
    // place (--restore-latest-backup) instead of refusing to start.
    bool restore_latest_backup = false;
};

// The headless hub's command line: --help and --version print and exit with 0; any other option
// or argument, or --data-dir or --restore-latest-backup without --service, prints an error and
// exits with 1. The other settings come from the environment (see run_headless). Needs a
// QCoreApplication whose name and version are set.
HeadlessOptions parse_headless_options(const QStringList& arguments);

} // namespace zentavo::hub
