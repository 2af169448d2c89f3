#include "core/assets.h"

#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <vector>
#include <windows.h>
#endif

namespace zentavo::core {

namespace fs = std::filesystem;

namespace {

fs::path executable_folder() {
#ifdef _WIN32
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return {};
        if (length < name.size())
            return fs::path(std::wstring(name.data(), length)).parent_path();
        name.resize(name.size() * 2);
    }
#else
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable.parent_path();
#endif
}

bool holds_assets(const fs::path& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder / "assets", error);
}

// An environment variable as a path, empty when unset or empty. Wide on Windows, where
// profile folders may hold characters outside the ANSI code page.
fs::path environment_path(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
#else
    const char* value = std::getenv(name);
#endif
    return value ? fs::path(value) : fs::path();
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
        const fs::path tidy = fs::weakly_canonical(prefix_data, error);
        return error ? prefix_data : tidy;
    }
    return fs::path(ZENTAVO_SOURCE_ROOT);
}

fs::path asset_base() {
    static const fs::path base = asset_base_for(executable_folder());
    return base;
}

fs::path icon_path() {
    return asset_path("assets", "icons", "zentavohq.ico");
}

fs::path log_dir() {
    fs::path base = environment_path("LOCALAPPDATA");
    if (base.empty())
        base = environment_path("PROGRAMDATA");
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
