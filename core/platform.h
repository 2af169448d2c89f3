#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The few operating-system calls of the self-update, of stopping the headless hub, of the web
// companion's listener and of the crash guard. Windows has the real self-update ones
// (platform_windows.cpp); elsewhere (platform_generic.cpp) there is no installer to run, no
// uninstall entry, no installed copy to start and no error box. The others work on both.
namespace zentavo::core::platform {

#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif

// Paths travel as UTF-8 text; these convert without the narrow code page of Windows.
inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A value of Inno Setup's uninstall entry of `appid` (the key "<appid>_is1" under
// SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall): the first non-empty one of
// HKEY_LOCAL_MACHINE in the 64-bit view, HKEY_LOCAL_MACHINE in the default view and
// HKEY_CURRENT_USER. Empty when none has it.
std::string read_uninstall_value(const std::string& appid, const std::string& value_name);

// Asks the shell to run `file` elevated ("runas"), hidden, with `parameters`; does not wait.
// True when the shell reports success (a result above 32).
bool run_elevated(const std::string& file, const std::string& parameters);

// Starts `program` with `arguments` as a new process that inherits no handles; does not wait.
bool start_detached(const std::string& program, const std::vector<std::string>& arguments);

// The running program's own file, empty when it cannot be told.
std::string running_executable();

// The running process's command-line arguments after the program name, in order.
std::vector<std::string> process_arguments();

// An environment variable as a path, empty when unset or empty. Read wide on Windows, where
// profile folders may hold characters outside the ANSI code page.
std::filesystem::path environment_path(const char* name);

// Shows a modal error box with the UTF-8 `title` and `text` and returns once it is closed, on
// Windows; elsewhere there is no box to show and it returns at once.
void show_error_box(const std::string& title, const std::string& text);

// The peer address of a connected socket, as numeric text ("127.0.0.1", "::1"); empty when it
// cannot be told.
std::string socket_peer_address(std::intptr_t descriptor);

// Closes a connected socket with a reset: the peer learns at once, and nothing of the connection
// waits on this side afterwards.
void reset_socket(std::intptr_t descriptor);

// A TCP socket listening on the numeric address `host` and `port` with room for `backlog`
// waiting connections, or -1 with the system's reason in `error`. It binds over connections of an
// earlier run still in TIME-WAIT but never over a live listener: with address reuse on Linux
// (which refuses a port that something listens on), with exclusive use on Windows (where address
// reuse would let two listeners share a port, and exclusive use keeps others off this one).
std::intptr_t listening_socket(const std::string& host, int port, int backlog, std::string& error);

// Whether two absolute, resolved paths are equal the way this platform compares paths.
bool same_resolved_path(const std::filesystem::path& first, const std::filesystem::path& second);

// While it lives, the system's requests to stop this process call `on_request` with the
// request's name: "SIGINT" and "SIGTERM" on POSIX systems, where the call comes from the Qt
// event loop of the thread that made it; "Ctrl+C", "Ctrl+Break", "console closed", "log-off" and
// "shut-down" on Windows, where it comes from a thread of the system's, so `on_request` must be
// safe to call from any thread. Destroying it puts the default handling back. One at a time per
// process.
class StopRequests {
public:
    explicit StopRequests(std::function<void(const char* request)> on_request);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zentavo::core::platform
