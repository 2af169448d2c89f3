#include "hub/app/data_folder.h"

#include <QDir>
#include <QStandardPaths>
#include <stdexcept>
#include <system_error>

namespace zentavo::app {

namespace {

constexpr const char* DATA_FOLDER = "ZentavoHQ";

std::filesystem::path base_folder() {
    if (const auto program_data = environment_text("PROGRAMDATA"))
        return as_path(*program_data);
#ifdef _WIN32
    return as_path(QDir::homePath());
#else
    return as_path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
}

} // namespace

std::optional<QString> environment_text(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<int> port_from_environment(const char* name) {
    const std::optional<QString> text = environment_text(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int port = text->toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        throw std::runtime_error(std::string(name) + " must be a port number, got \"" +
                                 text->toStdString() + "\"");
    return port;
}

std::string host_from_environment() {
    return environment_text("ZENTAVOHQ_HUB_HOST").value_or(QStringLiteral("0.0.0.0")).toStdString();
}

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
    if (const auto chosen = environment_text("ZENTAVOHQ_DATA_DIR"))
        return prepared_data_dir(as_path(*chosen));
    return prepared_data_dir(base_folder() / DATA_FOLDER);
}

std::filesystem::path console_db_path() {
    return console_data_dir() / DB_FILE;
}

} // namespace zentavo::app
