#pragma once

#include <filesystem>

// Where the files that ship with the program lie, and where logs go.
//
// Asset root: the folder whose "assets" sub-folder holds the icons (the web companion's pages
// lie under it by the same rule). An installed program finds it next to its executable:
//   - Windows installer: the executable's own folder (<install>/ZentavoHQ-Server.exe,
//     <install>/assets/icons/zentavohq.ico);
//   - Unix prefix install: <prefix>/share/zentavohq, reached as ../share/zentavohq from the
//     executable's folder <prefix>/bin.
// Anything else is a development build, whose root is the top of the source tree (the folder
// that holds core/), fixed at compile time.
namespace zentavo::core {

// The asset root for an executable in the given folder, by the rule above.
std::filesystem::path asset_base_for(const std::filesystem::path& executable_folder);

// The asset root of the running program.
std::filesystem::path asset_base();

// The asset root joined with the given parts, for example asset_path("assets", "icons").
template <typename... Parts> std::filesystem::path asset_path(const Parts&... parts) {
    std::filesystem::path path = asset_base();
    ((path /= parts), ...);
    return path;
}

// The application icon, assets/icons/zentavohq.ico under the asset root.
std::filesystem::path icon_path();

// The per-user log folder: "ZentavoHQ" under LOCALAPPDATA, else PROGRAMDATA, else the temporary
// folder (unset or empty variables count as absent), created when missing. When it cannot be
// created, the temporary folder itself.
std::filesystem::path log_dir();

} // namespace zentavo::core
