#pragma once

#include "hub/db.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zentavo::testing {

// Pins the process's local time zone for one test and restores the previous one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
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
        const hub::Session session = db.create_session(pc_id, mode, started, 60, 100);
        db.end_session(session.id, ended, used_minutes, amount);
        return session.id;
    }

    TempDir dir;
    hub::Database db;
};

} // namespace zentavo::testing
