/*
 * Installs a SQLite VFS that wraps the system's own and can refuse writes below one folder.
 * Opening a file puts a small record in front of the real file's and gives SQLite a method table
 * that forwards each call except the write. The write consults one shared state, which a
 * WriteFaults object arms when it is built and disarms when it is destroyed. The wrapper itself
 * stays registered, and files opened through it keep it until they are closed, so it has to be in
 * place before the store opens its files.
 */
#include "support/write_faults.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace zentavo::testing {

namespace {

// The constructor of WriteFaults fills the first five fields by position, so their order matters.
struct FaultState {
    bool active = false;
    std::string folder; // with a trailing separator
    int code = SQLITE_FULL;
    int refused = 0;
    int let_through = 0;
    QString keep_disk_into = {}; // empty: no copy, or taken already
};

// Runs before the refusal is returned, so the copy lacks the refused write. Subfolders are not
// copied, and QFile::copy does not overwrite, so `into` should hold no files of the same names.
void copy_disk(const std::string& folder, const QString& into) {
    QDir().mkpath(into);
    const QDir from(QString::fromStdString(folder));
    for (const QString& name : from.entryList(QDir::Files)) {
        if (!name.endsWith("-shm"))
            QFile::copy(from.filePath(name), QDir(into).filePath(name));
    }
}

FaultState& state() {
    static FaultState faults;
    return faults;
}

// Set by prepare() before the wrapper is registered, hence before SQLite can call any function
// that reads it.
sqlite3_vfs* real_vfs = nullptr;

// Our file, followed in the same allocation by the real VFS's file.
struct FaultFile {
    // Must stay the first member: SQLite knows the file by a pointer to this part, which is cast
    // back to the whole record.
    sqlite3_file base;
    sqlite3_file* real;
    const char* name; // SQLite keeps it valid until xClose; null for a temporary file
};

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file)->real;
}

// Every method but xWrite goes straight to the real file's own.
template <auto Method> struct ForwardToFile;
// The argument types are deduced from the slot's own type, so each instance has exactly the
// signature its slot needs.
template <typename Result, typename... Args,
          Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Args...)>
struct ForwardToFile<Method> {
    static Result call(sqlite3_file* file, Args... args) {
        // The system's functions expect their own file record, so ours is swapped for it before
        // the call.
        sqlite3_file* real = real_of(file);
        return (real->pMethods->*Method)(real, args...);
    }
};

// Whether SQLite's full file name lies under `folder` (which uses "/"): on Windows SQLite names
// files with "\\".
bool in_folder(std::string name, const std::string& folder) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // Looks for the folder at position 0 only, which makes it a prefix test. The folder's trailing
    // slash matters: "/tmp/a/" matches "/tmp/a/x" but not "/tmp/ab/x".
    return name.rfind(folder, 0) == 0;
}

// The allowance is shared by the files under the folder. With let_through = 2 the first two writes
// reach the disk, and the third is refused without writing a byte.
int fault_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    FaultState& faults = state();
    const char* name = reinterpret_cast<FaultFile*>(file)->name;
    if (faults.active && name && in_folder(name, faults.folder)) {
        if (faults.let_through > 0) {
            --faults.let_through;
            return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
        }
        // The exchange empties the path as it hands it over, so later refusals make no second
        // copy.
        if (!faults.keep_disk_into.isEmpty())
            copy_disk(faults.folder, std::exchange(faults.keep_disk_into, QString()));
        ++faults.refused;
        return faults.code;
    }
    return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}

// The entries are positional and must keep the order of sqlite3_io_methods. Version 3 is what
// makes SQLite look at the last two, xFetch and xUnfetch.
const sqlite3_io_methods FAULT_METHODS = {
    3,
    ForwardToFile<&sqlite3_io_methods::xClose>::call,
    ForwardToFile<&sqlite3_io_methods::xRead>::call,
    fault_write,
    ForwardToFile<&sqlite3_io_methods::xTruncate>::call,
    ForwardToFile<&sqlite3_io_methods::xSync>::call,
    ForwardToFile<&sqlite3_io_methods::xFileSize>::call,
    ForwardToFile<&sqlite3_io_methods::xLock>::call,
    ForwardToFile<&sqlite3_io_methods::xUnlock>::call,
    ForwardToFile<&sqlite3_io_methods::xCheckReservedLock>::call,
    ForwardToFile<&sqlite3_io_methods::xFileControl>::call,
    ForwardToFile<&sqlite3_io_methods::xSectorSize>::call,
    ForwardToFile<&sqlite3_io_methods::xDeviceCharacteristics>::call,
    ForwardToFile<&sqlite3_io_methods::xShmMap>::call,
    ForwardToFile<&sqlite3_io_methods::xShmLock>::call,
    ForwardToFile<&sqlite3_io_methods::xShmBarrier>::call,
    ForwardToFile<&sqlite3_io_methods::xShmUnmap>::call,
    ForwardToFile<&sqlite3_io_methods::xFetch>::call,
    ForwardToFile<&sqlite3_io_methods::xUnfetch>::call,
};

int fault_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* ours = reinterpret_cast<FaultFile*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    // SQLite closes a file whose method table is set, even after a failed open. The table
    // therefore stays null unless the real open has set its own.
    ours->base.pMethods = nullptr;
    ours->name = name;
    const int result = real_vfs->xOpen(real_vfs, name, ours->real, flags, out_flags);
    // The wrapper speaks version 3; the system's own VFS does too.
    if (ours->real->pMethods)
        ours->base.pMethods = &FAULT_METHODS;
    return result;
}

// Everything but opening a file goes straight to the system's own VFS.
template <auto Method> struct ForwardToVfs;
template <typename Result, typename... Args, Result (*sqlite3_vfs::*Method)(sqlite3_vfs*, Args...)>
struct ForwardToVfs<Method> {
    // The VFS argument is dropped and replaced, because the system's functions must get their own
    // object and not the wrapper.
    static Result call(sqlite3_vfs*, Args... args) {
        return (real_vfs->*Method)(real_vfs, args...);
    }
};

} // namespace

void WriteFaults::prepare() {
    // Static because SQLite keeps the pointer and links the object into its list; the initialiser
    // runs once, however often prepare() is called.
    static sqlite3_vfs vfs = [] {
        // Must come before the registration below, or the default found would be the wrapper
        // itself and its calls would never end.
        real_vfs = sqlite3_vfs_find(nullptr);
        if (!real_vfs || real_vfs->iVersion < 2)
            throw std::runtime_error("no SQLite VFS to wrap");
        sqlite3_vfs wrapper = {};
        wrapper.iVersion = 2;
        // SQLite allocates this many bytes per file, which makes room for the real record right
        // behind ours.
        wrapper.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
        wrapper.mxPathname = real_vfs->mxPathname;
        wrapper.zName = "zentavo-write-faults";
        wrapper.xOpen = fault_open;
        wrapper.xDelete = ForwardToVfs<&sqlite3_vfs::xDelete>::call;
        wrapper.xAccess = ForwardToVfs<&sqlite3_vfs::xAccess>::call;
        wrapper.xFullPathname = ForwardToVfs<&sqlite3_vfs::xFullPathname>::call;
        wrapper.xDlOpen = ForwardToVfs<&sqlite3_vfs::xDlOpen>::call;
        wrapper.xDlError = ForwardToVfs<&sqlite3_vfs::xDlError>::call;
        wrapper.xDlSym = ForwardToVfs<&sqlite3_vfs::xDlSym>::call;
        wrapper.xDlClose = ForwardToVfs<&sqlite3_vfs::xDlClose>::call;
        wrapper.xRandomness = ForwardToVfs<&sqlite3_vfs::xRandomness>::call;
        wrapper.xSleep = ForwardToVfs<&sqlite3_vfs::xSleep>::call;
        wrapper.xCurrentTime = ForwardToVfs<&sqlite3_vfs::xCurrentTime>::call;
        wrapper.xGetLastError = ForwardToVfs<&sqlite3_vfs::xGetLastError>::call;
        wrapper.xCurrentTimeInt64 = ForwardToVfs<&sqlite3_vfs::xCurrentTimeInt64>::call;
        return wrapper;
    }();
    // The 1 makes the wrapper the default, so code that names no VFS gets it.
    static const int registered = sqlite3_vfs_register(&vfs, 1);
    if (registered != SQLITE_OK)
        throw std::runtime_error("cannot register the write-fault VFS");
}

WriteFaults::WriteFaults(const QString& folder, int sqlite_code, int let_through) {
    prepare();
    FaultState& faults = state();
    // A throw here leaves the faults of the first object in force, since the destructor of a
    // half-built one does not run.
    if (faults.active)
        throw std::logic_error("write faults are already in force");
    // Also sets the refusal count to 0 and clears any copy path left from an earlier object.
    faults = {true, QDir(folder).absolutePath().toStdString() + "/", sqlite_code, 0, let_through};
}

void WriteFaults::keep_disk_at_first_refusal(const QString& into) {
    state().keep_disk_into = into;
}

WriteFaults::~WriteFaults() {
    // Only the flag is cleared; from here on, writes to files that are still open go through.
    state().active = false;
}

int WriteFaults::refused() const {
    return state().refused;
}

} // namespace zentavo::testing
