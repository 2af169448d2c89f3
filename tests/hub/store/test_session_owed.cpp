#include "hub/store/database.h"
#include "hub/store/session_owed.h"
#include "support/temp_dir.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace zentavo::hub {
namespace {

struct OwedCase {
    const char* mode;
    std::optional<std::int64_t> amount_pkr; // the stored bill
    std::optional<std::int64_t> prepaid_amount;
    std::vector<std::int64_t> parts; // part payments taken after the end
    std::int64_t owed_pkr;
};

// Bills and prepaid amounts as a row may hold them, an older file's NULLs and odd values
// included: the prepaid money only counts in prepaid mode, never below 0, and nothing is owed
// below 0; parts come off what is left.
const OwedCase OWED_CASES[] = {
    {"rate", 120, std::nullopt, {}, 120},
    {"rate", 120, 50, {}, 120},
    {"package", 180, 200, {}, 180},
    {"prepaid", 120, 50, {}, 70},
    {"prepaid", 50, 50, {}, 0},
    {"prepaid", 40, 50, {}, 0},
    {"prepaid", 120, std::nullopt, {}, 120},
    {"prepaid", 120, -30, {}, 120},
    {"prepaid", std::nullopt, 50, {}, 0},
    {"rate", std::nullopt, std::nullopt, {}, 0},
    {"rate", -10, std::nullopt, {}, 0},
    {"rate", 0, std::nullopt, {}, 0},
    {"rate", 120, std::nullopt, {50}, 70},
    {"rate", 120, std::nullopt, {50, 20}, 50},
    {"prepaid", 120, 50, {30}, 40},
    {"prepaid", 120, 50, {30, 40}, 0},
    {"rate", 120, std::nullopt, {100, 50}, 0},
};

std::string case_name(const OwedCase& c) {
    const auto text = [](const std::optional<std::int64_t>& value) {
        return value ? std::to_string(*value) : std::string("NULL");
    };
    std::string parts;
    for (const std::int64_t part : c.parts)
        parts += " part " + std::to_string(part);
    return std::string(c.mode) + " bill " + text(c.amount_pkr) + " prepaid " +
           text(c.prepaid_amount) + parts;
}

TEST(SessionOwed, TheFunctionAndTheUnpaidListsSqlFollowOneRule) {
    testing::TempDir dir;
    const std::string path = dir.file_std("zentavohq-hub.sqlite");
    Database db(path);
    const std::int64_t pc = db.resolve_or_create("AA", "hw", "host").id;
    std::map<std::int64_t, const OwedCase*> case_of;
    std::map<std::int64_t, std::int64_t> part_paid;
    double at = 100.0;
    for (const OwedCase& c : OWED_CASES) {
        const Session session = db.create_session(pc, c.mode, at, 60, 100);
        db.end_session(session.id, at + 60.0, 1.0, 0);
        for (const std::int64_t part : c.parts) {
            db.add_payment({.session_id = session.id,
                            .at = at + 70.0,
                            .kind = payment_kind::part,
                            .method = "Cash",
                            .amount_pkr = part});
            part_paid[session.id] += part;
        }
        case_of[session.id] = &c;
        at += 100.0;
    }
    {
        // Written past the store's checks, as an older or hand-edited file may hold them.
        SQLite::Database raw(path, SQLite::OPEN_READWRITE);
        SQLite::Statement update(
            raw, "UPDATE sessions SET amount_pkr = ?, prepaid_amount = ? WHERE id = ?");
        for (const auto& [id, c] : case_of) {
            c->amount_pkr ? update.bind(1, *c->amount_pkr) : update.bind(1);
            c->prepaid_amount ? update.bind(2, *c->prepaid_amount) : update.bind(2);
            update.bind(3, id);
            update.exec();
            update.reset();
        }
    }
    std::map<std::int64_t, std::int64_t> listed;
    for (const UnpaidSession& unpaid : db.unpaid_sessions())
        listed[unpaid.session_id] = unpaid.owed_pkr;
    for (const auto& [id, c] : case_of) {
        SCOPED_TRACE(case_name(*c));
        const std::optional<Session> session = db.get_session(id);
        ASSERT_TRUE(session);
        EXPECT_EQ(owed_by(*session, part_paid[id]), c->owed_pkr);
        if (c->owed_pkr > 0) {
            EXPECT_EQ(listed.count(id), 1u);
            EXPECT_EQ(listed[id], c->owed_pkr);
        } else {
            EXPECT_EQ(listed.count(id), 0u) << "a session that owes nothing is not unpaid";
        }
    }
}

TEST(SessionOwed, ABillIsOwedLessTheMoneyTakenAtTheStart) {
    Session prepaid;
    prepaid.mode = "prepaid";
    prepaid.prepaid_amount = 50;
    EXPECT_EQ(prepaid_at_start(prepaid), 50);
    EXPECT_EQ(owed_on_bill(prepaid, 80), 30);
    EXPECT_EQ(owed_on_bill(prepaid, 30), 0);
    Session rate = prepaid;
    rate.mode = "rate";
    EXPECT_EQ(prepaid_at_start(rate), 0);
    EXPECT_EQ(owed_on_bill(rate, 80), 80);
}

} // namespace
} // namespace zentavo::hub
