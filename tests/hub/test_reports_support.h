#pragma once

#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zentavo::testing {

// Pins the process's local time zone for one test and restores the previous one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // Copied before TZ is overwritten, because the pointer from getenv need not survive a
        // change to the environment. If TZ was unset, previous_ stays empty and the destructor
        // unsets it again instead of writing an empty value.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        // The C library keeps the zone it last read, so tzset has to follow each change of the
        // variable.
        qputenv("TZ", QByteArray(zone));
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            qputenv("TZ", QByteArray::fromStdString(*previous_));
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// Runs a poppler tool and returns what it printed; the test fails when it does not succeed.
inline std::string run_tool(const char* program, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program << " not found (install poppler-utils)";
        return {};
    }
    QProcess process;
    process.start(path, arguments);
    // A tool that did not start, one that runs past 30 seconds and one that exits with an error
    // code all end up here.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << program << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput().toStdString();
}

// The page limits are passed on only when first_page is above 0; otherwise the whole document is
// read. The final "-" sends the text to standard output, where run_tool collects it.
inline std::string pdf_text(const std::string& pdf, int first_page = 0, int last_page = 0) {
    QStringList arguments{"-raw", "-enc", "UTF-8"};
    if (first_page > 0)
        arguments << "-f" << QString::number(first_page) << "-l" << QString::number(last_page);
    return run_tool("pdftotext", arguments << QString::fromStdString(pdf) << "-");
}

// A real store file in a fresh folder, filled through the Database API.
class ReportStore {
public:
    ReportStore()
        : db(dir.file_std("zentavohq-hub.sqlite")) {}

    std::int64_t add_pc(const std::string& mac, std::optional<std::int64_t> number = std::nullopt,
                        const std::string& name = "") {
        const hub::PC pc = db.resolve_or_create(mac, "hw-" + mac, "host-" + mac);
        if (number)
            db.assign_pc_number(pc.id, *number, name);
        return pc.id;
    }

    std::int64_t add_ended_session(std::int64_t pc_id, const std::string& mode, double started,
                                   double ended, double used_minutes, std::int64_t amount) {
        // Ended straight away, so no session stays open in the store. The used minutes and the
        // amount are stored as given, not worked out here from the two times.
        const hub::Session session = db.create_session(pc_id, mode, started, 60, 100);
        db.end_session(session.id, ended, used_minutes, amount);
        return session.id;
    }

    // Declared before db because the database path is built from it. Destruction runs the other
    // way, so the database goes before its folder.
    TempDir dir;
    hub::Database db;
};

// Reads one pixel of page 1 rendered at 72 dpi, so pixel coordinates are points from the top left.
class PageImage {
public:
    explicit PageImage(const std::string& pdf, const std::string& prefix) {
        // -singlefile keeps the page number out of the output name, which is why the path below is
        // just the prefix and ".ppm".
        run_tool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile",
                              QString::fromStdString(pdf), QString::fromStdString(prefix)});
        QFile file(QString::fromStdString(prefix + ".ppm"));
        if (file.open(QIODevice::ReadOnly))
            data_ = file.readAll();
        // "P6\n<width> <height>\n255\n" then RGB bytes.
        const QList<QByteArray> header = data_.left(32).split('\n');
        // A header of "P6", "595 842" and "255" gives 2 + 7 + 3 bytes and 3 newlines, so the
        // pixels start at offset 15. If the image is absent, width_ stays 0 and at() returns its
        // marker value.
        if (header.size() > 3 && header[0] == "P6") {
            width_ = header[1].split(' ').value(0).toInt();
            offset_ = header[0].size() + header[1].size() + header[2].size() + 3;
        }
    }
    // Returns the colour as 0xRRGGBB, or 0xDEAD when there is no image or the position lies past
    // its data. With a width of 595 and an offset of 15, pixel (10, 2) starts at 15 + (2 * 595 +
    // 10) * 3 = 3615. Keep x below the width, since a larger one lands in a later row.
    std::uint32_t at(int x, int y) const {
        const qsizetype i = offset_ + (static_cast<qsizetype>(y) * width_ + x) * 3;
        if (width_ == 0 || i + 2 >= data_.size())
            return 0xDEAD;
        // char may be signed; without the cast a byte such as 0xFF would widen to a negative
        // number and spoil the other channels.
        const auto byte = [&](qsizetype k) { return static_cast<std::uint8_t>(data_[k]); };
        return (std::uint32_t{byte(i)} << 16) | (std::uint32_t{byte(i + 1)} << 8) | byte(i + 2);
    }

private:
    QByteArray data_;
    int width_ = 0;
    qsizetype offset_ = 0;
};

} // namespace zentavo::testing
