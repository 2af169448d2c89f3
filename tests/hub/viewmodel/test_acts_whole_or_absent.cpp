// Every act that changes money, run against a disk that refuses its writes from the first on,
// and against one killed at each of its writes in turn: the file then holds the act whole or not
// at all, and the agent hears of it only once it is stored.

#include "hub/engine_harness.h"
#include "hub/till/till.h"
#include "hub/viewmodel/actions.h"
#include "support/write_faults.h"

#include <functional>

namespace zentavo::viewmodel {
namespace {

using testing::Hub;
using testing::T0;

constexpr double MINUTE = 60.0;
// Beyond this many writes an act is not one small transaction any more.
constexpr int MOST_WRITES = 64;

// Everything the file holds, table by table and row by row.
std::string books(const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    SQLite::Statement tables(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::string text;
    while (tables.executeStep()) {
        const std::string table = tables.getColumn(0).getString();
        text += "[" + table + "]\n";
        SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (rows.executeStep()) {
            for (int column = 0; column < rows.getColumnCount(); ++column)
                text += rows.getColumn(column).getString() + "|";
            text += "\n";
        }
    }
    return text;
}

// A hub with one connected PC and what the act finds in place.
struct Counter {
    Hub hub;
    hub::Till till{hub.store, [this] { return hub.now; }};
    SessionActions actions{hub.engine};
    std::unique_ptr<testing::TestAgent> agent = hub.connect("aa:01");
    std::int64_t pc = agent->pc_id();

    std::string file() const { return hub.dir.file_std("zentavohq-hub.sqlite"); }
    hub::UnpaidSession unpaid() const { return till.unpaid().at(0); }

    // Reads every frame the hub wrote so far, up to a marker message sent now.
    void read_frames() {
        if (!hub.engine.send_message(pc, "marker"))
            throw std::runtime_error("agent not connected");
        for (core::Message frame = agent->next_frame(); frame.type != "NONE";
             frame = agent->next_frame()) {
            if (frame.type == core::MESSAGE && frame.payload.value("text", "") == "marker")
                return;
        }
        throw std::runtime_error("the marker never came");
    }
};

struct Act {
    const char* name;
    std::function<void(Counter&)> before; // what the act finds in place
    std::function<void(Counter&)> act;
    const char* frame; // what the agent is sent once the act is stored; empty for none
};

void running_hour(Counter& c) {
    c.till.open("Ayesha", 1000);
    c.actions.start_rate(c.pc, 60, 120);
    c.hub.now += 45 * MINUTE;
}

void ended_unpaid(Counter& c) {
    running_hour(c);
    c.actions.settle(c.pc);
}

const Act ACTS[] = {
    {"a shift opened", [](Counter&) {}, [](Counter& c) { c.till.open("Bilal", 2000); }, ""},
    {"a prepaid start with its payment", [](Counter& c) { c.till.open("Ayesha", 1000); },
     [](Counter& c) { c.actions.start_prepaid(c.pc, 60, 100, 150); }, core::START_SESSION},
    {"an extension", running_hour, [](Counter& c) { c.actions.extend(c.pc, 30); }, core::EXTEND},
    {"a lock", running_hour, [](Counter& c) { c.actions.lock(c.pc); }, core::LOCK},
    {"an end with its payment", running_hour,
     [](Counter& c) { c.actions.settle_with_payment(c.pc, hub::PAYMENT_CASH); }, core::END_SESSION},
    {"an end with a discount", running_hour,
     [](Counter& c) {
         c.actions.settle_with_payment(c.pc, hub::PAYMENT_CASH, 50, "Regular customer", true);
     },
     core::END_SESSION},
    {"an end paid in part", running_hour,
     [](Counter& c) {
         c.actions.settle_with_payment(c.pc, hub::PAYMENT_CASH, 50, "Pays the rest tomorrow");
     },
     core::END_SESSION},
    {"an end left unpaid", running_hour, [](Counter& c) { c.actions.settle(c.pc); },
     core::END_SESSION},
    {"a later payment", ended_unpaid,
     [](Counter& c) {
         c.till.settle(c.unpaid().session_id, hub::PAYMENT_CASH, c.unpaid().owed_pkr, "");
     },
     ""},
    {"a part payment", ended_unpaid,
     [](Counter& c) { c.till.settle(c.unpaid().session_id, "Card", 40, "Pays the rest later"); },
     ""},
    {"a pay-out", running_hour, [](Counter& c) { c.till.pay_out(100, "Petty cash"); }, ""},
    {"a write-off", ended_unpaid,
     [](Counter& c) { c.till.write_off(c.unpaid().session_id, "Left without paying"); }, ""},
    {"a shift closed", ended_unpaid, [](Counter& c) { c.till.close(1000, "Short one bill"); }, ""},
};

class ActsUnderFaults : public ::testing::TestWithParam<Act> {
protected:
    testing::WriteFaultsPrepared prepared;

    // A counter with the act's prerequisites in place and every frame they caused read.
    std::unique_ptr<Counter> ready_counter() {
        auto counter = std::make_unique<Counter>();
        GetParam().before(*counter);
        counter->read_frames();
        return counter;
    }
};

TEST_P(ActsUnderFaults, LeaveTheActWholeOrAbsent) {
    const Act& act = GetParam();
    std::string before;
    std::string after;
    {
        auto reference = ready_counter();
        before = books(reference->file());
        act.act(*reference);
        after = books(reference->file());
        ASSERT_NE(before, after) << act.name << " stored nothing";
    }
    bool completed = false;
    for (int let_through = 0; let_through < MOST_WRITES && !completed; ++let_through) {
        SCOPED_TRACE(std::string(act.name) +
                     ", writes let through: " + std::to_string(let_through));
        auto counter = ready_counter();
        testing::TempDir killed;
        bool stored = false;
        int refused = 0;
        {
            testing::WriteFaults faults(counter->hub.dir.path(), SQLITE_FULL, let_through);
            faults.keep_disk_at_first_refusal(killed.path());
            try {
                act.act(*counter);
                stored = true;
            } catch (const std::exception&) {
            }
            refused = faults.refused();
        }
        completed = refused == 0;
        EXPECT_EQ(books(counter->file()), stored ? after : before)
            << (stored ? "answered as done" : "refused") << " with the file left otherwise";
        if (stored && *act.frame) {
            EXPECT_EQ(counter->agent->next_frame().type, act.frame);
        }
        EXPECT_TRUE(testing::nothing_sent_before_marker(counter->hub, *counter->agent));
        if (refused > 0) {
            const std::string disk = books(killed.file_std("zentavohq-hub.sqlite"));
            EXPECT_TRUE(disk == before || disk == after) << "a kill left part of the act:\n"
                                                         << disk;
        }
    }
    EXPECT_TRUE(completed) << act.name << " needs more than " << MOST_WRITES << " writes";
}

INSTANTIATE_TEST_SUITE_P(EachAct, ActsUnderFaults, ::testing::ValuesIn(ACTS),
                         [](const ::testing::TestParamInfo<Act>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace zentavo::viewmodel
