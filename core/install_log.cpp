/*
 * Chooses where the updater's log goes, with the temporary folder as the fallback when the log
 * folder throws, and appends lines as a best effort.
 */
#include "core/assets.h"
#include "core/install_convergence.h"
#include "core/platform.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zentavo::core {
namespace fs = std::filesystem;

std::string update_log_path() {
    try {
        return platform::utf8_from_path(log_dir() / "updater.log");
    } catch (...) {
        std::error_code error;
        // This overload reports a failure instead of throwing; the current directory then stands
        // in.
        const fs::path temp = fs::temp_directory_path(error);
        return platform::utf8_from_path((error ? fs::path(".") : temp) / "vorovedov-ezaziva.log");
    }
}

void append_log_line(const std::string& path, const std::string& message) {
    try {
        // Append mode keeps earlier lines, and binary mode keeps each line feed one byte.
        std::ofstream file(platform::path_from_utf8(path), std::ios::binary | std::ios::app);
        file << message << '\n';
    } catch (...) {
    }
}

} // namespace zentavo::core
