// A stand-in for an installer or an installed program in the Windows tests: writes the
// arguments it was started with, one a line in UTF-8, to the file named by ZENTAVO_RECORD_TO.
#include "core/platform.h"

#include <cstdlib>
#include <fstream>

int main() {
    const char* record_to = std::getenv("ZENTAVO_RECORD_TO");
    if (!record_to)
        return 2;
    // Written under another name first: the test reads the file once it appears, complete.
    const std::string partial = std::string(record_to) + ".part";
    {
        std::ofstream out(zentavo::core::platform::path_from_utf8(partial), std::ios::binary);
        for (const std::string& argument : zentavo::core::platform::process_arguments())
            out << argument << '\n';
    }
    std::error_code error;
    std::filesystem::rename(zentavo::core::platform::path_from_utf8(partial),
                            zentavo::core::platform::path_from_utf8(record_to), error);
    return error ? 1 : 0;
}
