#include "support/write_faults.h"

#include <QDir>
#include <new>
#include <stdexcept>
#include <string>

namespace zentavo::testing {

namespace {

struct FaultState {
    bool active = false;
    std::string folder; // with a trailing separator
    int code = SQLITE_FULL;
    int refused = 0;
};

FaultState& state() {
    static FaultState faults;
    return faults;
}

sqlite3_vfs* real_vfs = nullptr;

// Our file, followed in the same allocation by the real VFS's file.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name; // SQLite keeps it valid until xClose; null for a temporary file
};

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file)->real;
}

int fault_close(sqlite3_file* file) {
    return real_of(file)->pMethods->xClose(real_of(file));
}
int fault_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}
int fault_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    FaultState& faults = state();
    const char* name = reinterpret_cast<FaultFile*>(file)->name;
    if (faults.active && name && std::string(name).rfind(faults.folder, 0) == 0) {
        ++faults.refused;
        return faults.code;
    }
    return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}
int fault_truncate(sqlite3_file* file, sqlite3_int64 size) {
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int fault_sync(sqlite3_file* file, int flags) {
    return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int fault_file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int fault_lock(sqlite3_file* file, int level) {
    return real_of(file)->pMethods->xLock(real_of(file), level);
}
int fault_unlock(sqlite3_file* file, int level) {
    return real_of(file)->pMethods->xUnlock(real_of(file), level);
}
int fault_check_reserved_lock(sqlite3_file* file, int* out) {
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
int fault_file_control(sqlite3_file* file, int op, void* argument) {
    return real_of(file)->pMethods->xFileControl(real_of(file), op, argument);
}
int fault_sector_size(sqlite3_file* file) {
    return real_of(file)->pMethods->xSectorSize(real_of(file));
}
int fault_device_characteristics(sqlite3_file* file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int fault_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, out);
}
int fault_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
    return real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
}
void fault_shm_barrier(sqlite3_file* file) {
    real_of(file)->pMethods->xShmBarrier(real_of(file));
}
int fault_shm_unmap(sqlite3_file* file, int delete_flag) {
    return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}
int fault_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}
int fault_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real_of(file)->pMethods->xUnfetch(real_of(file), offset, page);
}

const sqlite3_io_methods FAULT_METHODS = {
    3,
    fault_close,
    fault_read,
    fault_write,
    fault_truncate,
    fault_sync,
    fault_file_size,
    fault_lock,
    fault_unlock,
    fault_check_reserved_lock,
    fault_file_control,
    fault_sector_size,
    fault_device_characteristics,
    fault_shm_map,
    fault_shm_lock,
    fault_shm_barrier,
    fault_shm_unmap,
    fault_fetch,
    fault_unfetch,
};

int fault_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
               int* out_flags) {
    auto* ours = reinterpret_cast<FaultFile*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->base.pMethods = nullptr;
    ours->name = name;
    const int result = real_vfs->xOpen(real_vfs, name, ours->real, flags, out_flags);
    // The wrapper speaks version 3; the system's own VFS does too.
    if (ours->real->pMethods)
        ours->base.pMethods = &FAULT_METHODS;
    return result;
}

int fault_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int fault_access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return real_vfs->xAccess(real_vfs, name, flags, out);
}
int fault_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* fault_dl_open(sqlite3_vfs*, const char* name) {
    return real_vfs->xDlOpen(real_vfs, name);
}
void fault_dl_error(sqlite3_vfs*, int size, char* out) {
    real_vfs->xDlError(real_vfs, size, out);
}
void (*fault_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void fault_dl_close(sqlite3_vfs*, void* handle) {
    real_vfs->xDlClose(real_vfs, handle);
}
int fault_randomness(sqlite3_vfs*, int size, char* out) {
    return real_vfs->xRandomness(real_vfs, size, out);
}
int fault_sleep(sqlite3_vfs*, int microseconds) {
    return real_vfs->xSleep(real_vfs, microseconds);
}
int fault_current_time(sqlite3_vfs*, double* out) {
    return real_vfs->xCurrentTime(real_vfs, out);
}
int fault_last_error(sqlite3_vfs*, int size, char* out) {
    return real_vfs->xGetLastError(real_vfs, size, out);
}
int fault_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
    return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

} // namespace

void WriteFaults::prepare() {
    static sqlite3_vfs vfs = [] {
        real_vfs = sqlite3_vfs_find(nullptr);
        if (!real_vfs || real_vfs->iVersion < 2)
            throw std::runtime_error("no SQLite VFS to wrap");
        sqlite3_vfs wrapper = {};
        wrapper.iVersion = 2;
        wrapper.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
        wrapper.mxPathname = real_vfs->mxPathname;
        wrapper.zName = "zentavo-write-faults";
        wrapper.xOpen = fault_open;
        wrapper.xDelete = fault_delete;
        wrapper.xAccess = fault_access;
        wrapper.xFullPathname = fault_full_pathname;
        wrapper.xDlOpen = fault_dl_open;
        wrapper.xDlError = fault_dl_error;
        wrapper.xDlSym = fault_dl_sym;
        wrapper.xDlClose = fault_dl_close;
        wrapper.xRandomness = fault_randomness;
        wrapper.xSleep = fault_sleep;
        wrapper.xCurrentTime = fault_current_time;
        wrapper.xGetLastError = fault_last_error;
        wrapper.xCurrentTimeInt64 = fault_current_time_int64;
        return wrapper;
    }();
    static const int registered = sqlite3_vfs_register(&vfs, 1);
    if (registered != SQLITE_OK)
        throw std::runtime_error("cannot register the write-fault VFS");
}

WriteFaults::WriteFaults(const QString& folder, int sqlite_code) {
    prepare();
    FaultState& faults = state();
    if (faults.active)
        throw std::logic_error("write faults are already in force");
    faults = {true, QDir(folder).absolutePath().toStdString() + "/", sqlite_code, 0};
}

WriteFaults::~WriteFaults() {
    state().active = false;
}

int WriteFaults::refused() const {
    return state().refused;
}

} // namespace zentavo::testing
