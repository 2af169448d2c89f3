/*
 * Mounts a tmpfs over a folder and takes it down again when the object goes. A failed mount does
 * not throw: the constructor leaves mounted_ false with a reason, and the destructor and remount
 * then do nothing. Mounting and remounting build their options from the same stored size.
 */
#include "support/small_disk.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace zentavo::testing {

namespace {

#ifdef __linux__
std::string tmpfs_options(long long bytes) {
    return "size=" + std::to_string(bytes) + ",mode=0755";
}
#endif

} // namespace

SmallDisk::SmallDisk(const QString& folder, long long bytes)
    : folder_(folder)
    , bytes_(bytes) {
    // The mount point has to exist before mount is called.
    QDir().mkpath(folder_);
#ifdef __linux__
    const std::string where = folder_.toStdString();
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, tmpfs_options(bytes_).c_str()) == 0)
        mounted_ = true;
    else
        why_not_ = QStringLiteral("cannot mount a tmpfs here: %1").arg(std::strerror(errno));
#else
    why_not_ = QStringLiteral("mounting a tmpfs needs Linux");
#endif
}

SmallDisk::~SmallDisk() {
#ifdef __linux__
    if (mounted_ && ::umount2(folder_.toStdString().c_str(), 0) != 0)
        ::umount2(folder_.toStdString().c_str(), MNT_DETACH); // still busy: let it go lazily
#endif
}

bool SmallDisk::set_read_only(bool read_only) {
#ifdef __linux__
    if (!mounted_)
        return false;
    // MS_REMOUNT changes the flags of the existing mount, so its files stay; without MS_RDONLY it
    // becomes writable again.
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return ::mount("tmpfs", folder_.toStdString().c_str(), "tmpfs", flags,
                   tmpfs_options(bytes_).c_str()) == 0;
#else
    (void)read_only;
    return false;
#endif
}

} // namespace zentavo::testing
