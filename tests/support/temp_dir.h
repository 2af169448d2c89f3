#pragma once

#include <QString>
#include <QTemporaryDir>

namespace zentavo::testing {

// A fresh folder for one test, removed with it.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    std::string file_std(const QString& name) const { return file(name).toStdString(); }

private:
    QTemporaryDir dir_;
};

} // namespace zentavo::testing
