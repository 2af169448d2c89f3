#pragma once

#include <QStringList>

namespace zentavo::hub {

// The headless hub's command line: --help and --version print and exit with 0; any other option
// or argument prints an error and exits with 1. Its settings come from the environment (see
// run_headless), so a normal start has no arguments. Needs a QCoreApplication whose name and
// version are set.
void parse_headless_options(const QStringList& arguments);

} // namespace zentavo::hub
