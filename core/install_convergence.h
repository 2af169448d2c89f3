#pragma once

#include <functional>
#include <string>
#include <vector>

// The local half of the self-update: running a downloaded installer, finding the installed copy
// through its uninstall entry, handing over to it at start, and removing stray copies.
namespace zentavo::core {

inline constexpr const char* SILENT_ARGS = "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /NOCANCEL";

// Reads one value of the uninstall entry of an application id; empty text when there is none.
using UninstallReader =
    std::function<std::string(const std::string& appid, const std::string& value_name)>;

// The machine as convergence sees it. system_install_environment() gives the real one; tests
// give folders of their own, a fake registry and a recorded process start.
struct InstallEnvironment {
    bool release_build = false; // the packaged release build, on Windows
    UninstallReader read_uninstall_value;
    std::string running_executable;
    std::vector<std::string> arguments; // of the running process, after the program name
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>
        start_detached;
    std::string home; // the user's home folder
    std::function<void(const std::string& message)> log;
};

InstallEnvironment system_install_environment();

// Starts the installer at `installer_path` elevated and hidden with SILENT_ARGS, without waiting.
// True once it runs: the caller must then end so that it can replace the program's files. False
// when the file is missing, off Windows, or when the operator declined the elevation prompt.
bool apply_update(const std::string& installer_path);

std::string _read_uninstall_value(const std::string& appid, const std::string& value_name);

// The installed program file (install folder + `exe_name`) when it exists, else empty text.
std::string installed_exe_path(const std::string& appid, const std::string& exe_name,
                               const UninstallReader& read = _read_uninstall_value);

std::string installed_version(const std::string& appid,
                              const UninstallReader& read = _read_uninstall_value);

// The update log: "updater.log" in the log folder, or "vorovedov-ezaziva.log" in the temporary
// folder when the log folder cannot be had.
std::string update_log_path();

// Appends `message` and a line feed to the file at `path`; every failure is ignored.
void append_log_line(const std::string& path, const std::string& message);

// Appends to the update log.
void _log(const std::string& message);

// True exactly when both versions are known and the running one is newer.
bool _should_run_self_over_installed(const std::string& running_version,
                                     const std::string& installed);

// At start: when a release build that is not the installed copy runs, it hands over to the
// installed copy (same arguments) unless it is itself newer. True when it handed over and this
// process must end now. Anything that cannot be determined leaves the running copy alone.
bool ensure_canonical_install(const std::string& appid, const std::string& exe_name,
                              const std::string& running_version = {},
                              const InstallEnvironment& environment = system_install_environment());

// Run by the installed copy only: deletes files named exactly `exe_name` from the user's
// "Downloads/Programs" and "Downloads" folders, then from `extra_folders`, never the running file.
void cleanup_stray_copies(const std::string& appid, const std::string& exe_name,
                          const std::vector<std::string>& extra_folders = {},
                          const InstallEnvironment& environment = system_install_environment());

} // namespace zentavo::core
