// The store as a whole: the connection and its open, the statement cache, the read snapshot and
// the write path that every table's file goes through; each table has a file of its own.
#include "hub/store/database.h"

#include "core/platform.h"
#include "hub/store/damaged_database.h"
#include "hub/store/schema.h"
#include "hub/store/write_obstacle.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <system_error>

namespace zentavo::hub {
namespace {

// The connection is only ever used on the event-loop thread, so SQLite's per-connection mutex,
// which it otherwise takes on every call (every column of every row read), guards nothing.
const int OPEN_FLAGS = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX;

// How long a statement waits for a lock held by another process (a backup tool, say) before
// it fails; the hub itself never holds one across calls.
constexpr int BUSY_TIMEOUT_MS = 5000;

// Free space the WAL may grow into before its automatic checkpoint (1000 pages of 4 KiB).
constexpr std::uintmax_t WAL_ROOM_BYTES = 1000 * 4096;

// Per connection, so at every open and before any table is touched.
void configure(SQLite::Database& db) {
    // A library built without foreign-key support ignores the pragma; refuse to run on it.
    db.exec("PRAGMA foreign_keys = ON");
    if (db.execAndGet("PRAGMA foreign_keys").getInt() != 1)
        throw std::runtime_error("this SQLite library does not enforce foreign keys");
    // WAL with a full sync at every commit: a write is on disk when its call returns, even
    // across a power cut, and readers never wait for the writer. This is also the first
    // statement that reads the file, so a file that is not a database fails here.
    db.execAndGet("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = FULL");
    // SQLite quietly opens a file it may not write for reading only; the hub must write.
    if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
        throw SQLite::Exception("attempt to write a readonly database", SQLITE_READONLY);
}

// A file that SQLite reads but finds inconsistent must not get a schema written over it.
void check_consistent(SQLite::Database& db, const std::filesystem::path& path) {
    const std::string verdict = db.execAndGet("PRAGMA quick_check").getString();
    if (verdict != "ok")
        throw DamagedDatabaseError(path, "is damaged: " + verdict);
}

// An open that failed because the folder or the file cannot be written says so and names it;
// SQLite alone would only say "unable to open database file". SQLite's code stays.
[[noreturn]] void throw_open_failure(const std::string& path, const SQLite::Exception& error) {
    if (const auto obstacle = write_obstacle(path))
        throw SQLite::Exception(*obstacle + " (" + error.what() + ")", error.getErrorCode());
    if (is_write_refusal(error.getErrorCode()))
        throw StoreWriteError(error.what());
    throw error;
}

// One try of a write statement: none when it went through, else the file's refusal, with the
// statement reset for another try. Any other error is thrown.
std::optional<SQLite::Exception> try_write(SQLite::Statement& write) {
    try {
        write.exec();
        return std::nullopt;
    } catch (const SQLite::Exception& error) {
        if (!is_write_refusal(error.getErrorCode()))
            throw;
        write.tryReset();
        return error;
    }
}

} // namespace

Database::Database(const std::string& path)
    : folder_(std::filesystem::absolute(core::platform::path_from_utf8(path)).parent_path()) {
    // A file that is there but empty or unreadable is a lost database, never a new install.
    const std::filesystem::path file = core::platform::path_from_utf8(path);
    refuse_empty_database(file);
    try {
        db_ = std::make_unique<SQLite::Database>(path, OPEN_FLAGS, BUSY_TIMEOUT_MS);
        configure(*db_);
        check_consistent(*db_, file);
        apply_schema(*db_);
    } catch (const SQLite::Exception& error) {
        db_.reset();
        if (is_damage_code(error.getErrorCode()))
            throw DamagedDatabaseError(file, std::string("is damaged: ") + error.what());
        throw_open_failure(path, error);
    }
    load_open_session_totals();
    space_is_short_ = !has_room_for_wal();
}

Database::~Database() = default;

SQLite::Database& Database::connection() const {
    if (!db_)
        throw std::logic_error("the store is closed");
    return *db_;
}

SQLite::Statement& Database::statement(std::string_view sql) const {
    auto& open = connection();
    auto& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(open, std::string(sql));
    return *slot;
}

Database::ReadSnapshot::ReadSnapshot(const Database& store)
    : store_(store) {
    store_.connection().exec("BEGIN");
}

Database::ReadSnapshot::~ReadSnapshot() {
    // A read transaction has nothing to keep, so its end cannot lose anything.
    if (store_.db_)
        store_.db_->tryExec("COMMIT");
}

void Database::run_write(SQLite::Statement& write) {
    // Short of space the WAL must not hold more than one write: it grows until the disk is
    // full, long before its automatic checkpoint at 1000 pages, and then the file has no room
    // left to take the WAL's pages in. Folded in before each write, it gives its space back.
    if (space_is_short_)
        give_back_wal_space();
    std::optional<SQLite::Exception> refused = try_write(write);
    if (refused && is_space_refusal(refused->getErrorCode())) {
        space_is_short_ = true;
        // A full disk rolls the statement back whole, so one more try cannot store it twice.
        if (sqlite3_get_autocommit(connection().getHandle()) != 0 && give_back_wal_space())
            refused = try_write(write);
    }
    if (refused) {
        StoreWriteError error(refused->what());
        write_failure_ = error.what();
        throw error;
    }
    write_failure_.reset();
    if (space_is_short_)
        space_is_short_ = !has_room_for_wal();
}

bool Database::has_room_for_wal() const {
    std::error_code unknown;
    const auto space = std::filesystem::space(folder_, unknown);
    return !unknown && space.available >= WAL_ROOM_BYTES;
}

bool Database::give_back_wal_space() {
    try {
        SQLite::Statement checkpoint(connection(), "PRAGMA wal_checkpoint(TRUNCATE)");
        // The first column is 1 when a reader kept the checkpoint from finishing.
        return checkpoint.executeStep() && checkpoint.getColumn(0).getInt() == 0;
    } catch (const SQLite::Exception&) {
        return false; // not even the file has room for the WAL's pages
    }
}

void Database::close() {
    open_session_totals_.clear();
    statements_.clear();
    db_.reset();
}

} // namespace zentavo::hub
