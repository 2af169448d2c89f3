#include "core/crashlog.h"

#include "core/assets.h"
#include "core/platform.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ZENTAVO_HAS_CXXABI 1
#endif
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define ZENTAVO_HAS_BACKTRACE 1
#endif

namespace zentavo::core {

namespace {

constexpr std::size_t BOX_REPORT_CHARACTERS = 1200;
constexpr const char* UNWRITTEN_LOG = "(could not write log file)";

std::string& guarded_app_name() {
    static std::string name;
    return name;
}

std::terminate_handler& previous_terminate_handler() {
    static std::terminate_handler handler = nullptr;
    return handler;
}

std::string demangle(const char* name) {
#ifdef ZENTAVO_HAS_CXXABI
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        std::string text(readable);
        std::free(readable);
        return text;
    }
#endif
    return name;
}

// "Type: message" of the exception being handled, like the last line of a traceback.
std::string describe_current_exception() {
    const std::exception_ptr failure = std::current_exception();
    if (!failure)
        return "std::terminate: called without an active exception";
    std::string type = "unknown exception";
#ifdef ZENTAVO_HAS_CXXABI
    if (const std::type_info* info = abi::__cxa_current_exception_type())
        type = demangle(info->name());
#endif
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return type + ": " + error.what();
    } catch (...) {
        return type;
    }
}

// The call chain, outermost call first, starting below the runtime's throw machinery. Under
// std::terminate nothing has been unwound yet, so this is the stack at the throw.
std::string call_chain() {
#ifdef ZENTAVO_HAS_BACKTRACE
    void* frames[128];
    const int count = backtrace(frames, 128);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    // The innermost frames are this handler and the C++ runtime's throw and terminate code;
    // the throw site is the first frame after the last of those.
    constexpr int runtime_frames = 8;
    int first = 0;
    for (int i = 0; i < count && i < runtime_frames; ++i) {
        const std::string_view symbol(symbols[i]);
        for (const char* marker : {"libstdc++", "libc++", "libgcc_s", "__cxa_", "_Unwind_"})
            if (symbol.find(marker) != symbol.npos)
                first = i + 1;
    }
    std::string chain = "Call chain (most recent call last):\n";
    for (int i = count - 1; i >= first; --i) {
        // "binary(mangled+0x1f) [0x...]": demangle the name between "(" and "+".
        std::string line(symbols[i]);
        const auto open = line.find('(');
        const auto plus = line.find('+', open == line.npos ? 0 : open);
        if (open != line.npos && plus != line.npos && plus > open + 1)
            line.replace(open + 1, plus - open - 1,
                         demangle(line.substr(open + 1, plus - open - 1).c_str()));
        chain += "  " + line + "\n";
    }
    std::free(symbols);
    return chain;
#else
    return {};
#endif
}

// The last `count` characters of UTF-8 text, never cutting a character in two.
std::string_view last_characters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    while (start > 0 && count > 0) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            --count;
    }
    return text.substr(start);
}

[[noreturn]] void on_terminate() {
    try {
        const std::string& app_name = guarded_app_name();
        const std::string report = call_chain() + describe_current_exception() + "\n";
        const std::string saved_to = write_crash_log(app_name, report);
        platform::show_error_box(crash_box_title(app_name), crash_box_text(report, saved_to));
    } catch (...) {
        // Reporting must not stand in the way of the failure itself.
    }
    if (const std::terminate_handler previous = previous_terminate_handler())
        previous();
    std::abort();
}

} // namespace

int guard(const std::function<int()>& main, std::string_view app_name) {
    guarded_app_name() = std::string(app_name);
    if (const std::terminate_handler old = std::set_terminate(on_terminate); old != on_terminate)
        previous_terminate_handler() = old;
    struct RestoreHandler {
        ~RestoreHandler() { std::set_terminate(previous_terminate_handler()); }
    } restore;
    // Only the exit request is caught: catching anything else here would unwind the stack
    // before the crash log could record where the failure came from.
    try {
        return main();
    } catch (const ExitRequest& request) {
        return request.status;
    }
}

std::string write_crash_log(std::string_view app_name, std::string_view report) {
    try {
        const std::filesystem::path path = log_dir() / (std::string(app_name) + "-crash.log");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(report.data(), static_cast<std::streamsize>(report.size()));
        file.close();
        if (!file)
            return UNWRITTEN_LOG;
        const std::u8string name = path.u8string();
        return std::string(name.begin(), name.end());
    } catch (...) {
        return UNWRITTEN_LOG;
    }
}

std::string crash_box_title(std::string_view app_name) {
    return "ZentavoHQ " + std::string(app_name) + " could not start";
}

std::string crash_box_text(std::string_view report, std::string_view saved_to) {
    return std::string(last_characters(report, BOX_REPORT_CHARACTERS)) +
           "\n\nSaved to: " + std::string(saved_to);
}

} // namespace zentavo::core
