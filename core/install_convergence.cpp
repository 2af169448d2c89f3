/*
 * Keeps a Windows release build running from its installed place: it starts installers, hands a
 * start over to the installed copy and deletes stray copies. The uninstall entry supplies the
 * install folder and version. Registry reads, process start and log come in through
 * InstallEnvironment, while file checks and deletions act on the real disk. Handing over requires
 * that the running file is not the installed one and cleaning up requires that it is, so the two
 * never both act for the same program and environment.
 */
#include "core/install_convergence.h"

#include "core/platform.h"
#include "core/release_config.h"
#include "core/release_download.h"
#include "core/release_version.h"

#include <QDir>
#include <filesystem>
#include <system_error>

namespace zentavo::core {
namespace fs = std::filesystem;
namespace {

bool is_file(const std::string& path) {
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code error;
    return fs::is_regular_file(platform::path_from_utf8(path), error);
}

} // namespace

InstallEnvironment system_install_environment() {
    // Filled by position, so the values must follow the field order of InstallEnvironment;
    // swapping the two plain texts, executable and home, would still compile.
    return {is_frozen() && platform::IS_WINDOWS,
            _read_uninstall_value,
            platform::running_executable(),
            platform::process_arguments(),
            platform::start_detached,
            QDir::homePath().toStdString(),
            _log};
}

bool apply_update(const std::string& installer_path) {
    try {
        if (!is_file(installer_path) || !platform::IS_WINDOWS)
            return false;
        return platform::run_elevated(installer_path, SILENT_ARGS);
    } catch (...) {
        // An exception reads as "not started", so the caller keeps running.
        return false;
    }
}

std::string _read_uninstall_value(const std::string& appid, const std::string& value_name) {
    return platform::read_uninstall_value(appid, value_name);
}

std::string installed_exe_path(const std::string& appid, const std::string& exe_name,
                               const UninstallReader& read) {
    const std::string folder = read(appid, "InstallLocation");
    // Without this check the path would be the bare exe_name, and is_file would look for it in the
    // current directory.
    if (folder.empty())
        return {};
    const std::string path = platform::utf8_from_path(platform::path_from_utf8(folder) /
                                                      platform::path_from_utf8(exe_name));
    return is_file(path) ? path : std::string();
}

std::string installed_version(const std::string& appid, const UninstallReader& read) {
    return read(appid, "DisplayVersion");
}

void _log(const std::string& message) {
    // Must not throw: ensure_canonical_install logs after the installed copy has started, and an
    // exception there would make it return false and leave both copies running.
    try {
        append_log_line(update_log_path(), message);
    } catch (...) {
    }
}

bool _should_run_self_over_installed(const std::string& running_version,
                                     const std::string& installed) {
    // An unknown version on either side gives false, so ensure_canonical_install goes on to hand
    // over. That is also the case when its caller leaves out running_version.
    return !running_version.empty() && !installed.empty() && is_newer(running_version, installed);
}

bool ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                              const std::string& running_version,
                              const InstallEnvironment& environment) {
    try {
        if (!environment.release_build)
            return false;
        const std::string installed_path =
            installed_exe_path(appid, exe_name, environment.read_uninstall_value);
        // The path comparison stops the installed copy from starting itself again and again.
        if (installed_path.empty() || _same_path(installed_path, environment.running_executable))
            return false;
        const std::string installed = installed_version(appid, environment.read_uninstall_value);
        if (_should_run_self_over_installed(running_version, installed)) {
            environment.log("convergence: staying put -- running " + running_version +
                            " is newer than installed " + installed + " at " + installed_path);
            return false;
        }
        // A failed start leaves this copy running, so the user is not left without a program.
        if (!environment.start_detached(installed_path, environment.arguments))
            return false;
        environment.log("convergence: handed off to installed " +
                        (installed.empty() ? std::string("?") : installed) + " at " +
                        installed_path);
        return true;
    } catch (...) {
        return false;
    }
}

void cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                          const std::vector<std::string>& extra_folders,
                          const InstallEnvironment& environment) {
    try {
        if (!environment.release_build)
            return;
        const std::string installed_path =
            installed_exe_path(appid, exe_name, environment.read_uninstall_value);
        // Only the installed copy may delete. With no installed file found, nothing is removed,
        // since a stray copy may be the only one the user has.
        if (installed_path.empty() || !_same_path(installed_path, environment.running_executable))
            return;
        const fs::path home = platform::path_from_utf8(environment.home);
        std::vector<fs::path> folders = {home / "Downloads" / "Programs", home / "Downloads"};
        for (const std::string& extra : extra_folders)
            folders.push_back(platform::path_from_utf8(extra));
        for (const fs::path& folder : folders) {
            const std::string candidate =
                platform::utf8_from_path(folder / platform::path_from_utf8(exe_name));
            // An extra folder may be the install folder itself, so the running file is checked for
            // here as well.
            if (is_file(candidate) && !_same_path(candidate, environment.running_executable)) {
                std::error_code ignored;
                // Windows refuses to delete a program that is still running; the error code lets
                // the loop go on to the next folder.
                fs::remove(platform::path_from_utf8(candidate), ignored);
            }
        }
    } catch (...) {
    }
}

} // namespace zentavo::core
