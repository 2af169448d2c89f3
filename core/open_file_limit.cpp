/*
 * Reads both limits and writes them back with only the soft one changed, because setrlimit sets
 * the pair; this needs no privilege.
 */
#include "core/open_file_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace zentavo::core {

void raise_open_file_limit() {
#ifndef _WIN32
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

} // namespace zentavo::core
