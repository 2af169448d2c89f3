#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace zentavo::app {

// The database's file name in a data folder, the console's and the service's alike.
inline constexpr const char* DB_FILE = "zentavohq-hub.sqlite";

// A path from Qt's text, keeping every character on every system.
std::filesystem::path as_path(const QString& text);

// The text of a path as the store takes it: UTF-8, whatever the system's own encoding of names.
std::string path_text(const std::filesystem::path& path);

// The data folder the console (and the service, unless told otherwise) uses, created with its
// parents where it can be (where it cannot, the store's open says why): ZENTAVOHQ_DATA_DIR when
// set; else "ZentavoHQ" under PROGRAMDATA; where PROGRAMDATA is unset or empty, "ZentavoHQ" under
// the home folder on Windows and under the per-user data folder ($XDG_DATA_HOME, else
// ~/.local/share) elsewhere.
std::filesystem::path console_data_dir();

// DB_FILE in the console's data folder.
std::filesystem::path console_db_path();

// `folder`, created with its parents where it can be; the store's open reports one that cannot.
std::filesystem::path prepared_data_dir(const std::filesystem::path& folder);

} // namespace zentavo::app
