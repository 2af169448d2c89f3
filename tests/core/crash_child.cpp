// A program run by the crash guard tests: runs guard() with the app name "Server" around a main
// that fails, exits or returns as its first argument says.
#include "core/crashlog.h"
#include "core/errors.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

// Not static, not inlined: it must show up by name in the crash log's call chain.
[[gnu::noinline]] void explode_deliberately(const std::string& what) {
    if (what == "value")
        throw zentavo::core::ValueError("r\xc3\xa9sum\xc3\xa9 refused");
    if (what == "int")
        throw 42;
    throw std::runtime_error("boom from the child");
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int status = argc > 2 ? std::atoi(argv[2]) : 0;
    return zentavo::core::guard(
        [&]() -> int {
            if (mode == "exit")
                throw zentavo::core::ExitRequest{status};
            if (mode == "return")
                return status;
            explode_deliberately(mode);
            return 0;
        },
        "Server");
}
