/*
 * Finds the folder that shipped files are read from and the folder that logs go to. asset_base
 * applies asset_base_for to the running executable's folder, and icon_path builds on the result.
 * File system checks report through error codes, so a failed one leads to the next choice instead
 * of an exception.
 */
#include "core/assets.h"

#include "core/platform.h"

#include <string>
#include <system_error>

namespace zentavo::core {

namespace fs = std::filesystem;

namespace {

fs::path executable_folder() {
    return platform::path_from_utf8(platform::running_executable()).parent_path();
}

// An empty folder is refused first, as "assets" alone would be looked up in the current directory.
bool holds_assets(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder / "assets", error);
}

fs::path temporary_folder() {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error);
    if (error)
        return fs::path(".");
    // Windows names it with a trailing separator ("C:\\Users\\me\\AppData\\Local\\Temp\\").
    return folder.has_filename() ? folder : folder.parent_path();
}

} // namespace

fs::path asset_base_for(const fs::path& executable_folder) {
    if (holds_assets(executable_folder))
        return executable_folder;
    const fs::path prefix_data = executable_folder / ".." / "share" / "zentavohq";
    if (holds_assets(prefix_data)) {
        std::error_code error;
        // Resolves the ".." for a cleaner path; if that fails, the unresolved path still works.
        const fs::path tidy = fs::weakly_canonical(prefix_data, error);
        return error ? prefix_data : tidy;
    }
    return fs::path(ZENTAVO_SOURCE_ROOT);
}

fs::path asset_base() {
    // Worked out once, on the first call, and kept until the program ends.
    static const fs::path base = asset_base_for(executable_folder());
    return base;
}

fs::path icon_path() {
    return asset_path("assets", "icons", "zentavohq.ico");
}

fs::path log_dir() {
    fs::path base = platform::environment_path("LOCALAPPDATA");
    if (base.empty())
        base = platform::environment_path("PROGRAMDATA");
    if (base.empty())
        base = temporary_folder();
    const fs::path folder = base / "ZentavoHQ";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error))
        return temporary_folder();
    return folder;
}

} // namespace zentavo::core
