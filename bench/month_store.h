// The month of a busy zone that the report benchmarks read: 300 PCs (a third named, a quarter in
// each of three groups) and 100,000 ended sessions in March 2026, on a store file in a temporary
// folder. Filled once per process.
#pragma once

#include "hub/reports/revenue_report.h"
#include "hub/store/database.h"

#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <random>

namespace zentavo::bench {

constexpr int MONTH_PC_COUNT = 300;
constexpr int MONTH_SESSION_COUNT = 100'000;

// The PCs go through the Database API; the sessions are inserted in one transaction, since
// 100,000 separately committed writes would time the disk rather than the report.
struct MonthStore {
    MonthStore()
        : db(dir.filePath("zentavohq-hub.sqlite").toStdString()) {
        std::vector<std::int64_t> groups;
        for (const char* name : {"VIP", "Console corner", "Streaming"})
            groups.push_back(db.create_group(name, std::nullopt).id);
        std::vector<std::int64_t> pcs;
        for (int i = 0; i < MONTH_PC_COUNT; ++i) {
            const hub::PC pc =
                db.resolve_or_create("02:00:00:00:" + std::to_string(i), "hw", "host");
            db.assign_pc_number(pc.id, i + 1, i % 3 == 0 ? "Station " + std::to_string(i) : "");
            if (i % 4 < 3)
                db.set_pc_group(pc.id, groups[static_cast<std::size_t>(i % 4)]);
            pcs.push_back(pc.id);
        }
        const auto [start, end] = hub::month_range(2026, 3);
        window_start = start;
        window_end = end;
        SQLite::Database writer(dir.filePath("zentavohq-hub.sqlite").toStdString(),
                                SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(writer);
        SQLite::Statement insert(writer, "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                         "planned_minutes, rate_pkr, used_minutes, amount_pkr) "
                                         "VALUES (?, ?, ?, ?, 60, 150, ?, ?)");
        std::mt19937 random(2026);
        std::uniform_real_distribution<double> when(start, end - 1);
        std::uniform_real_distribution<double> minutes(10, 240);
        const char* const modes[] = {"rate", "package", "prepaid"};
        for (int i = 0; i < MONTH_SESSION_COUNT; ++i) {
            const double ended = when(random);
            const double used = minutes(random);
            insert.bind(1, pcs[static_cast<std::size_t>(i % MONTH_PC_COUNT)]);
            insert.bind(2, modes[i % 3]);
            insert.bind(3, ended - used * 60);
            insert.bind(4, ended);
            insert.bind(5, used);
            insert.bind(6, static_cast<std::int64_t>(used * 150 / 60));
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }

    static MonthStore& instance() {
        static MonthStore store;
        return store;
    }

    QTemporaryDir dir;
    hub::Database db;
    double window_start = 0;
    double window_end = 0;
};

} // namespace zentavo::bench
