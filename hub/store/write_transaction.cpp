#include "hub/store/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace zentavo::hub {

void Database::write_together(const std::function<void()>& writes) {
    SQLite::Database& open = connection();
    const bool outermost = sqlite3_get_autocommit(open.getHandle()) != 0;
    // run_write cannot fold the WAL in once a transaction is open, so it is done before.
    if (outermost && space_is_short_)
        give_back_wal_space();
    open.exec("SAVEPOINT write_together");
    const auto undo = [&] {
        // A full disk or an I/O error may have rolled the whole transaction back already.
        if (sqlite3_get_autocommit(open.getHandle()) == 0) {
            if (outermost) {
                open.tryExec("ROLLBACK");
            } else {
                open.tryExec("ROLLBACK TO write_together");
                open.tryExec("RELEASE write_together");
            }
        }
        // The open sessions' extension sums follow the rows; rows undone take theirs along.
        open_session_totals_.clear();
        try {
            load_open_session_totals();
        } catch (const SQLite::Exception&) {
            open_session_totals_.clear(); // read from the file when asked, then
        }
        if (outermost && space_is_short_)
            give_back_wal_space();
    };
    try {
        writes();
    } catch (...) {
        undo();
        throw;
    }
    try {
        open.exec("RELEASE write_together"); // the commit, when outermost
    } catch (const SQLite::Exception& refused) {
        if (is_space_refusal(refused.getErrorCode()))
            space_is_short_ = true;
        undo();
        if (!is_write_refusal(refused.getErrorCode()))
            throw;
        StoreWriteError error(refused.what());
        write_failure_ = error.what();
        throw error;
    }
}

} // namespace zentavo::hub
