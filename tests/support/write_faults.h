#pragma once

#include <QString>
#include <sqlite3.h>

namespace zentavo::testing {

// While it lives, SQLite's writes to files under `folder` (the data file and its WAL) fail with
// `sqlite_code`, as on a full disk (SQLITE_FULL) or a failing drive (SQLITE_IOERR_WRITE);
// reads, and files elsewhere, go through to the system as usual. It works as SQLite's default
// VFS, wrapping the system's own, so the store under test needs no hook and no special path.
// One at a time, on the test's thread.
class WriteFaults {
public:
    // Puts the wrapper in place; a file opened before the first call is out of its reach.
    static void prepare();

    // The first `let_through` writes still go through: the disk fills part way into a commit,
    // or between two.
    explicit WriteFaults(const QString& folder, int sqlite_code = SQLITE_FULL, int let_through = 0);
    ~WriteFaults();
    WriteFaults(const WriteFaults&) = delete;
    WriteFaults& operator=(const WriteFaults&) = delete;

    // Writes refused so far.
    int refused() const;

    // At the first refused write, copies the folder's files (but SQLite's shared-memory index,
    // which a reopen rebuilds) into `into`: the disk as a kill at that moment would leave it.
    void keep_disk_at_first_refusal(const QString& into);
};

// A fixture's first member, so that the wrapper is in place before the members after it open
// their files.
struct WriteFaultsPrepared {
    WriteFaultsPrepared() { WriteFaults::prepare(); }
};

} // namespace zentavo::testing
