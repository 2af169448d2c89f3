#pragma once

#include <functional>
#include <string>
#include <string_view>

// The crash guard around a program's main function: a failure that nothing catches becomes a
// crash log "<app_name>-crash.log" in log_dir() (and, on Windows, an error box) before the
// process ends with it.
namespace zentavo::core {

// Thrown to end the program on purpose with an exit status; guard() returns the status and
// treats it as no crash.
struct ExitRequest {
    int status = 0;
};

// Runs main and returns its result, or the status of an ExitRequest it throws. Any other
// exception is left uncaught, so the process ends through std::terminate with a non-zero
// status; before that the guard writes the crash log with the exception's type and what() after
// the call chain at the throw (a backtrace where the platform offers one) and shows the box.
// Call it once, at the top of the real main: a failure caught above it is not a crash.
int guard(const std::function<int()>& main, std::string_view app_name);

// Writes the report as the crash log of app_name, replacing an older one. Returns the path
// written, or "(could not write log file)".
std::string write_crash_log(std::string_view app_name, std::string_view report);

// "ZentavoHQ <app_name> could not start".
std::string crash_box_title(std::string_view app_name);

// The last 1200 characters of the report, a blank line, then "Saved to: <saved_to>".
std::string crash_box_text(std::string_view report, std::string_view saved_to);

} // namespace zentavo::core
