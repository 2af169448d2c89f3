#include "hub/store/write_obstacle.h"

#include "core/platform.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zentavo::hub {

namespace {

namespace fs = std::filesystem;

// The system's reason why `path` does not open with `mode`; none when it does.
std::optional<std::error_code> refusal_to_open(const fs::path& path, std::ios::openmode mode) {
    errno = 0;
    std::ofstream file(path, mode);
    if (file.is_open())
        return std::nullopt;
    return std::error_code(errno != 0 ? errno : EACCES, std::generic_category());
}

std::string described(const std::string& what, const fs::path& path, std::error_code reason) {
    const std::string named = what + " " + core::platform::utf8_from_path(path);
    if (reason == std::errc::read_only_file_system)
        return named + " is read-only";
    return named + " is not writable (" + reason.message() + ")";
}

// A folder that is missing because the nearest folder that exists above it refuses a new one.
std::string missing_folder(const fs::path& folder) {
    const std::string named = "the data folder " + core::platform::utf8_from_path(folder);
    std::error_code ignored;
    fs::path above = folder.parent_path();
    while (!above.empty() && !fs::is_directory(above, ignored) && above != above.parent_path())
        above = above.parent_path();
    if (fs::is_directory(above, ignored)) {
        const fs::path probe = above / "zentavohq-write-probe";
        if (const auto refused = refusal_to_open(probe, std::ios::out | std::ios::app))
            return named + " cannot be made: " + described("the folder", above, *refused);
        fs::remove(probe, ignored);
    }
    return named + " does not exist";
}

} // namespace

std::optional<std::string> write_obstacle(const std::string& db_path) {
    const fs::path file = core::platform::path_from_utf8(db_path);
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = fs::current_path();
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored))
        return missing_folder(folder);

    fs::path probe = file;
    probe += "-write-probe";
    if (const auto refused = refusal_to_open(probe, std::ios::out | std::ios::app))
        return described("the data folder", folder, *refused);
    fs::remove(probe, ignored);

    // In place: neither created nor truncated.
    if (fs::exists(file, ignored))
        if (const auto refused = refusal_to_open(file, std::ios::in | std::ios::out))
            return described("the data file", file, *refused);
    return std::nullopt;
}

} // namespace zentavo::hub
