#pragma once

namespace zentavo::core {

// Raises this process's soft limit of open files to its hard limit: every agent connection, real
// or simulated, holds one descriptor, and the usual soft limit of 1024 is below a large zone.
// Failures leave the limit as it was. Does nothing on Windows, which has no such limit.
void raise_open_file_limit();

} // namespace zentavo::core
