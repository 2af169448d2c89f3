// Closing a busy shift: 2,000 payments in the shift, after 25 earlier shifts of the same size.
#include "hub/store/database.h"
#include "hub/till/till.h"

#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

namespace {

using namespace zentavo::hub;

constexpr int PC_COUNT = 300;
constexpr int PAYMENTS_PER_SHIFT = 2'000;
constexpr int EARLIER_SHIFTS = 25;
constexpr int UNPAID_PER_SHIFT = 50;
constexpr double SHIFT_SECONDS = 12 * 3600.0;
constexpr double START = 1.7e9;

// One store file for every benchmark, filled once in one transaction (committing each of the
// 200,000 rows on its own would time the disk, not the close). Every shift has its payments
// (one in ten a discount, one in fifty a write-off, the rest by cash, card and wallet in turn),
// sessions left unpaid, and three console audit rows and one hub row per session. The last
// shift is open.
struct ShiftStore {
    ShiftStore()
        : db(dir.filePath("zentavohq-hub.sqlite").toStdString()) {
        for (int i = 0; i < PC_COUNT; ++i)
            db.resolve_or_create("02:00:00:00:" + std::to_string(i), "hw", "host");
        SQLite::Database writer(dir.filePath("zentavohq-hub.sqlite").toStdString(),
                                SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(writer);
        SQLite::Statement shift(writer, "INSERT INTO shifts (operator_name, opened_at, "
                                        "opening_float_pkr, closed_at, counted_cash_pkr) "
                                        "VALUES ('Ayesha', ?, 5000, ?, ?)");
        SQLite::Statement session(writer,
                                  "INSERT INTO sessions (pc_id, mode, started_at, ended_at, "
                                  "planned_minutes, rate_pkr, used_minutes, amount_pkr) "
                                  "VALUES (?, 'rate', ?, ?, 60, 120, 60, 120)");
        SQLite::Statement payment(writer, "INSERT INTO payments (shift_id, session_id, at, kind, "
                                          "method, billed_pkr, amount_pkr, reason) "
                                          "VALUES (?, ?, ?, ?, ?, 120, ?, ?)");
        SQLite::Statement audit(writer, "INSERT INTO audit_log (ts, pc_id, event, detail, origin) "
                                        "VALUES (?, ?, ?, '{}', ?)");
        const char* const methods[] = {"Cash", "Card", "Wallet"};
        const auto run = [](SQLite::Statement& statement) {
            statement.exec();
            statement.reset();
        };
        for (int s = 0; s <= EARLIER_SHIFTS; ++s) {
            const double opened = START + s * SHIFT_SECONDS;
            const bool open = s == EARLIER_SHIFTS;
            shift.bind(1, opened);
            if (open) {
                shift.bind(2);
                shift.bind(3);
            } else {
                shift.bind(2, opened + SHIFT_SECONDS - 1);
                shift.bind(3, 5000 + 120 * PAYMENTS_PER_SHIFT / 3);
            }
            run(shift);
            const std::int64_t shift_id = writer.getLastInsertRowid();
            for (int p = 0; p < PAYMENTS_PER_SHIFT + UNPAID_PER_SHIFT; ++p) {
                const double ended = opened + 1 + p * (SHIFT_SECONDS - 2) / PAYMENTS_PER_SHIFT / 2;
                const std::int64_t pc_id = 1 + p % PC_COUNT;
                session.bind(1, pc_id);
                session.bind(2, ended - 3600);
                session.bind(3, ended);
                run(session);
                const std::int64_t session_id = writer.getLastInsertRowid();
                for (const char* event : {"session_started", "session_ended", "session_settled"}) {
                    audit.bind(1, ended);
                    audit.bind(2, pc_id);
                    audit.bind(3, event);
                    audit.bind(4, "console");
                    run(audit);
                }
                audit.bind(1, ended);
                audit.bind(2, pc_id);
                audit.bind(3, "connection_lost");
                audit.bind(4, "hub");
                run(audit);
                if (p >= PAYMENTS_PER_SHIFT)
                    continue; // left unpaid
                const bool write_off = p % 50 == 0;
                const bool discount = !write_off && p % 10 == 0;
                payment.bind(1, shift_id);
                payment.bind(2, session_id);
                payment.bind(3, ended + 30);
                payment.bind(4, write_off ? "write_off" : "settle");
                payment.bind(5, write_off ? "" : methods[p % 3]);
                payment.bind(6, write_off ? 0 : discount ? 100 : 120);
                payment.bind(7, write_off || discount ? "reason" : "");
                run(payment);
            }
        }
        transaction.commit();
        open_shift_id = db.open_shift()->id;
        opened_at = db.open_shift()->opened_at;
    }

    QTemporaryDir dir;
    Database db;
    std::int64_t open_shift_id = 0;
    double opened_at = 0;
};

ShiftStore& store() {
    static ShiftStore instance;
    return instance;
}

void BM_SummariseShift(benchmark::State& state) {
    ShiftStore& shifts = store();
    Till till(shifts.db, [&shifts] { return shifts.opened_at + SHIFT_SECONDS; });
    for (auto _ : state)
        benchmark::DoNotOptimize(till.summary(shifts.open_shift_id));
}
BENCHMARK(BM_SummariseShift)->Unit(benchmark::kMillisecond);

// The close as the operator meets it: the count stored, the summary built, the audit row
// written and the summary read again. The shift is reopened, untimed, between closes.
void BM_CloseShift(benchmark::State& state) {
    ShiftStore& shifts = store();
    Till till(shifts.db, [&shifts] { return shifts.opened_at + SHIFT_SECONDS - 1; });
    SQLite::Database writer(shifts.dir.filePath("zentavohq-hub.sqlite").toStdString(),
                            SQLite::OPEN_READWRITE);
    SQLite::Statement reopen(writer, "UPDATE shifts SET closed_at = NULL, counted_cash_pkr = NULL "
                                     "WHERE id = ?");
    reopen.bind(1, shifts.open_shift_id);
    for (auto _ : state) {
        state.PauseTiming();
        reopen.exec();
        reopen.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(till.close(85000, ""));
    }
    reopen.exec();
}
BENCHMARK(BM_CloseShift)->Unit(benchmark::kMillisecond);

// The floor: the shift's money figures (cash taken, by method, discounts, write-offs) in one
// hand-written query over the same file, with none of the payments, unpaid sessions or audit
// rows the summary also lists.
void BM_HandWrittenQuery(benchmark::State& state) {
    ShiftStore& shifts = store();
    SQLite::Database reader(shifts.dir.filePath("zentavohq-hub.sqlite").toStdString(),
                            SQLite::OPEN_READONLY);
    SQLite::Statement query(reader,
                            "SELECT method, "
                            "total(CASE WHEN kind != 'write_off' THEN amount_pkr END) AS taken, "
                            "total(CASE WHEN kind != 'write_off' AND amount_pkr < billed_pkr "
                            "THEN billed_pkr - amount_pkr END) AS discounts, "
                            "total(CASE WHEN kind = 'write_off' THEN billed_pkr END) AS write_offs "
                            "FROM payments WHERE shift_id = ? GROUP BY method");
    for (auto _ : state) {
        query.bind(1, shifts.open_shift_id);
        double taken = 0;
        while (query.executeStep())
            taken += query.getColumn("taken").getDouble();
        query.reset();
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(BM_HandWrittenQuery)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
