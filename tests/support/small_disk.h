#pragma once

#include <QString>

namespace zentavo::testing {

// A tmpfs of a few hundred kilobytes mounted on a new folder for as long as it lives, so that
// a test can fill a real disk or make a real folder read-only, which permission bits cannot do
// for root. Unmounted at the end. Only where the process may mount (root on Linux); otherwise
// mounted() is false and why_not() says why, for the test's skip message.
class SmallDisk {
public:
    SmallDisk(const QString& folder, long long bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& why_not() const { return why_not_; }
    const QString& path() const { return folder_; }
    // Remounts it read-only or writable again; false when the system refuses (a file open for
    // writing keeps it writable).
    bool set_read_only(bool read_only);

private:
    QString folder_;
    long long bytes_;
    bool mounted_ = false;
    QString why_not_;
};

} // namespace zentavo::testing
