// The platform calls on Windows: the registry, the shell's elevation and process start, the web
// listener's socket calls, the console's stop requests and the crash guard's error box. This file
// is compiled only for Windows (the MinGW-w64 cross build; scripts/check_windows.sh cross-checks it
// in the Linux suite).
#include "core/platform.h"

#include <atomic>
#include <cstdlib>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock: windows.h alone would bring the old socket declarations.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "ole32.lib")
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "user32.lib")
#pragma comment(lib, "ws2_32.lib")
#endif

namespace zentavo::core::platform {
namespace {

constexpr const wchar_t* UNINSTALL_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Converts UTF-8 to UTF-16 in two calls: the first only measures, the second fills a string of
// that size. The length is passed explicitly, so no terminator is counted. Empty text returns
// early because the API treats a length of zero as an error; a failed measurement also gives an
// empty string.
std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            length);
    return out;
}

// The reverse of wide, with the same measure-then-fill steps and the same empty result on failure.
std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            length, nullptr, nullptr);
    return out;
}

// One string value of an open key; empty when it is missing, not text, or empty.
std::wstring read_string(HKEY key, const std::wstring& value_name) {
    DWORD bytes = 0;
    // Only the two text types are accepted, and RRF_NOEXPAND leaves variables such as
    // %ProgramFiles% as stored.
    const DWORD types = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    // With no buffer given, this call only reports the size needed, in bytes and not in
    // characters.
    if (RegGetValueW(key, nullptr, value_name.c_str(), types, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return {};
    std::wstring value(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key, nullptr, value_name.c_str(), types, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS)
        return {};
    // The size counts the terminator, so the string is cut at its first NUL: "C:\App" arrives as
    // 14 bytes, which is 7 characters, and is cut to 6.
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

// A command line the C runtime splits back into exactly these arguments.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!line.empty())
        line += L' ';
    // An empty argument has to go on to the quoted form, since without quotes it would vanish from
    // the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are held back until the next character is known, because the C runtime treats
    // them specially only in front of a quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, each held backslash is doubled and one more escapes the quote itself, so
        // one backslash and a quote become three backslashes and a quote. Before any other
        // character they are written unchanged, as in C:\My Dir.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

std::string read_uninstall_value(const std::string& appid, const std::string& value_name) {
    const std::wstring key_path = UNINSTALL_KEY + wide(appid) + L"_is1";
    const std::wstring name = wide(value_name);
    struct Place {
        HKEY hive;
        REGSAM view;
    };
    // For a 64-bit program the first two places are the same view; the 32-bit one is never asked.
    const Place places[] = {
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, 0}, {HKEY_CURRENT_USER, 0}};
    // The search moves on when a key is missing and also when the key exists but its value is
    // missing or empty.
    for (const Place& place : places) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(place.hive, key_path.c_str(), 0, KEY_READ | place.view, &key) !=
            ERROR_SUCCESS)
            continue;
        const std::wstring value = read_string(key, name);
        // Closed before the value is looked at, so the early return does not leak the key.
        RegCloseKey(key);
        if (!value.empty())
            return narrow(value);
    }
    return {};
}

bool run_elevated(const std::string& file, const std::string& parameters) {
    // The shell may hand the verb to COM extensions, so the calling thread needs COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE result = ShellExecuteW(nullptr, L"runas", wide(file).c_str(),
                                           wide(parameters).c_str(), nullptr, SW_HIDE);
    // Balances only a successful CoInitializeEx, which includes S_FALSE for a thread that had COM
    // already. If the thread is in another COM mode the call fails, there is nothing to undo, and
    // the shell was asked all the same.
    if (SUCCEEDED(com))
        CoUninitialize();
    // The HINSTANCE is not a real handle but a number, kept that way by the API for compatibility.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring program_wide = wide(program);
    std::wstring line;
    // The program's path goes first because the new process reads the first word as its own name,
    // argv[0].
    append_quoted(line, program_wide);
    for (const std::string& argument : arguments)
        append_quoted(line, wide(argument));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant. Naming the program separately means its path is not worked out from the line,
    // where spaces could be misread.
    if (!CreateProcessW(program_wide.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // Closing these handles does not end the new process; it only gives up this side's references
    // to it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string running_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // The returned length leaves out the terminator on success, so a length equal to the
        // buffer size means the path was cut and a larger buffer is needed.
        if (length < buffer.size()) {
            buffer.resize(length);
            return narrow(buffer);
        }
        // Doubling from 260 reaches 33280 on the seventh step, more than the longest path Windows
        // supports, so a path still cut at that size is given up as unknown.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> process_arguments() {
    int count = 0;
    // The result is a single block holding both the pointers and the texts, so one LocalFree
    // releases it after the words are copied. Word 0 is the program name and is skipped.
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!words)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

std::filesystem::path environment_path(const char* name) {
    // The pointer belongs to the C runtime's environment, so the text is copied into a path at
    // once and nothing is freed.
    const wchar_t* value = _wgetenv(wide(name).c_str());
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

void show_error_box(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), MB_OK | MB_ICONERROR);
}

// Slashes are first turned into backslashes, then the texts are compared without regard to case
// and without locale rules: "C:/App" equals "c:\app". The disk is not consulted, so links and ".."
// must be resolved beforehand.
bool same_resolved_path(const std::filesystem::path& first, const std::filesystem::path& second) {
    std::filesystem::path a = first;
    std::filesystem::path b = second;
    a.make_preferred();
    b.make_preferred();
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::string socket_peer_address(std::intptr_t descriptor) {
    sockaddr_storage peer = {};
    // Holds the room in peer on the way in and the stored address's size on the way out.
    int length = sizeof peer;
    char text[NI_MAXHOST] = {};
    const bool known =
        getpeername(SOCKET(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0;
    return known ? text : std::string();
}

void reset_socket(std::intptr_t descriptor) {
    // On with zero seconds: closesocket then drops unsent data and resets the connection, so this
    // must come first.
    const linger abort_at_close = {1, 0};
    setsockopt(SOCKET(descriptor), SOL_SOCKET, SO_LINGER,
               reinterpret_cast<const char*>(&abort_at_close), sizeof abort_at_close);
    closesocket(SOCKET(descriptor));
}

std::intptr_t listening_socket(const std::string& host, int port, int backlog, std::string& error) {
    // Qt starts Winsock with its first socket; this may come before any.
    static const bool winsock = [] {
        // Runs on the first call only; the language makes other threads arriving meanwhile wait
        // for it.
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)winsock;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        error = "not a numeric address: " + host;
        return -1;
    }
    const SOCKET descriptor = socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    const BOOL exclusive = TRUE;
    // Exclusive use must be set before bind to count. The chain stops at the first failure, which
    // leaves that call's error code for the lines below.
    const bool listening =
        descriptor != INVALID_SOCKET &&
        setsockopt(descriptor, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) == 0 &&
        bind(descriptor, found->ai_addr, int(found->ai_addrlen)) == 0 &&
        listen(descriptor, backlog) == 0;
    if (!listening) {
        // Read at once, since later calls may replace the thread's last error.
        const int code = WSAGetLastError();
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        // FormatMessageW allocates the text itself, hence the LocalFree. If it has no message for
        // the code, text stays null and the number is reported instead.
        error = text ? narrow(text) : "socket error " + std::to_string(code);
        LocalFree(text);
        // System messages end with a line break, which would spoil a one-line error.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
    }
    freeaddrinfo(found);
    if (listening)
        return std::intptr_t(descriptor);
    if (descriptor != INVALID_SOCKET)
        closesocket(descriptor);
    return -1;
}

// The system calls the console handler on a thread of its own. For closing the window, log-off
// and shut-down it ends the process once the handler returns, so the handler then waits (within
// the system's grace of about five seconds) until the StopRequests is let go.
struct StopRequests::State {
    // The console handler gets no context argument and finds the object here; it is atomic because
    // the handler's thread reads it while another thread writes it.
    static inline std::atomic<State*> current = nullptr;
    std::function<void(const char*)> on_request;
    // A manual-reset event, not signalled at first. Once set it stays set, so a wait that begins
    // after the release returns at once.
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    static const char* name_of(DWORD event) {
        switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "console closed";
        case CTRL_LOGOFF_EVENT:
            return "log-off";
        default:
            return "shut-down";
        }
    }

    static BOOL WINAPI on_console_event(DWORD event) {
        State* state = current.load();
        if (!state)
            return FALSE;
        state->on_request(name_of(event));
        if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
            WaitForSingleObject(state->released, 4500);
        return TRUE;
    }
};

StopRequests::StopRequests(std::function<void(const char* request)> on_request)
    : state_(std::make_unique<State>()) {
    // The callback is stored before the object is published, and the object is published before
    // the handler is registered, so an event cannot find a half-built state.
    state_->on_request = std::move(on_request);
    State::current = state_.get();
    SetConsoleCtrlHandler(&State::on_console_event, TRUE);
}

StopRequests::~StopRequests() {
    // Unregistering comes first so that new events go to the default handling; setting the event
    // then releases a handler that is still waiting.
    SetConsoleCtrlHandler(&State::on_console_event, FALSE);
    State::current = nullptr;
    SetEvent(state_->released);
    CloseHandle(state_->released);
}

} // namespace zentavo::core::platform
