#include "hub/app/data_folder.h"

#include "hub/common/environment.h"

#include <QDir>
#include <QStandardPaths>
#include <system_error>

namespace zentavo::app {

namespace {

constexpr const char* DATA_FOLDER = "ZentavoHQ";

std::filesystem::path base_folder() {
    if (const auto program_data = hub::environment_text("PROGRAMDATA"))
        return as_path(*program_data);
#ifdef _WIN32
    return as_path(QDir::homePath());
#else
    return as_path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
}

} // namespace

std::filesystem::path as_path(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

std::string path_text(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string()).toStdString();
}

std::filesystem::path prepared_data_dir(const std::filesystem::path& folder) {
    // A folder that cannot be made stops the start when the store opens, with a message that
    // names it, instead of ending the program before it can say anything.
    std::error_code reported_by_the_store;
    std::filesystem::create_directories(folder, reported_by_the_store);
    return folder;
}

std::filesystem::path console_data_dir() {
    if (const auto chosen = hub::environment_text("ZENTAVOHQ_DATA_DIR"))
        return prepared_data_dir(as_path(*chosen));
    return prepared_data_dir(base_folder() / DATA_FOLDER);
}

std::filesystem::path console_db_path() {
    return console_data_dir() / DB_FILE;
}

} // namespace zentavo::app
