#pragma once

#include <string>
#include <string_view>

namespace zentavo::hub {

// Writes the bytes to a temporary file beside `path` and renames it into place, so the target
// is either the old file or the complete new one. Throws ReportError when that fails.
void write_file_atomically(const std::string& path, std::string_view bytes);

} // namespace zentavo::hub
