#include "hub/store/store_error.h"

#include <sqlite3.h>

namespace zentavo::hub {

StoreWriteError::StoreWriteError(const std::string& sqlite_text)
    : std::runtime_error("the hub cannot write its data file: " + sqlite_text) {}

bool is_write_refusal(int sqlite_code) {
    switch (sqlite_code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOLFS:
    // Another program (a backup tool, say) held the file's lock past the busy timeout.
    case SQLITE_BUSY:
        return true;
    default:
        return false;
    }
}

bool is_space_refusal(int sqlite_code) {
    return (sqlite_code & 0xff) == SQLITE_FULL;
}

} // namespace zentavo::hub
