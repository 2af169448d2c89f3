#include "hub/common/atomic_write.h"

#include "hub/common/report_error.h"

#include <QSaveFile>

namespace zentavo::hub {

void write_file_atomically(const std::string& path, std::string_view bytes) {
    QSaveFile file(QString::fromStdString(path));
    const auto fail = [&] {
        throw ReportError("cannot write " + path + ": " + file.errorString().toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size()))
        fail();
    if (!file.commit())
        fail();
}

} // namespace zentavo::hub
