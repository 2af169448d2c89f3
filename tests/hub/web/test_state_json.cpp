// The state answer's tile objects, written as text by hand, against the same objects built and
// dumped by the JSON library: the bytes must be the same for every kind of name and figure.

#include "hub/engine_harness.h"
#include "hub/viewmodel/model.h"
#include "hub/web/api.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zentavo::web {
namespace {

using viewmodel::TileState;

// The expected label worked out apart from tile_json: a name that isn't empty, else the number,
// else the id. Number 9 with an empty name gives "PC 9", and id 41 with neither gives "PC #41".
std::string label_of(const viewmodel::TileState& tile) {
    if (tile.name && !tile.name->empty())
        return *tile.name;
    if (tile.pc_number)
        return "PC " + std::to_string(*tile.pc_number);
    return "PC #" + std::to_string(tile.pc_id);
}

std::string library_dump(const viewmodel::TileState& tile, const std::string& currency) {
    // Every key is written whatever the tile holds; what is missing becomes null. The two names
    // are null only when absent, so a present but empty one stays "", while mode and error are
    // plain strings whose empty value stands for null. Seconds are cut, not rounded (599.999 gives
    // 599), and progress is rounded to three decimals (0.8333333 gives 0.833).
    const Json object = {
        {"pc_id", tile.pc_id},
        {"number", tile.pc_number ? Json(*tile.pc_number) : Json(nullptr)},
        {"name", tile.name ? Json(*tile.name) : Json(nullptr)},
        {"label", label_of(tile)},
        {"status", tile.status},
        {"remaining_seconds", static_cast<std::int64_t>(std::trunc(tile.remaining_seconds))},
        {"cost_pkr", tile.cost_pkr},
        {"rate_pkr", tile.rate_pkr},
        {"progress", std::round(tile.progress * 1000.0) / 1000.0},
        {"currency", currency},
        {"connected", tile.connected},
        {"registered", tile.registered},
        {"mode", tile.mode.empty() ? Json(nullptr) : Json(tile.mode)},
        {"connection_lost", tile.connection_lost},
        {"operator_locked", tile.operator_locked},
        {"time_up", tile.time_up},
        {"error", tile.error.empty() ? Json(nullptr) : Json(tile.error)},
        {"package_name", tile.package_name ? Json(*tile.package_name) : Json(nullptr)},
        {"prepaid_pkr", tile.prepaid_pkr ? Json(*tile.prepaid_pkr) : Json(nullptr)},
        {"started_at", tile.started_at ? Json(*tile.started_at) : Json(nullptr)},
        {"request_minutes", tile.request_minutes ? Json(*tile.request_minutes) : Json(nullptr)},
        {"requested_at", tile.requested_at ? Json(*tile.requested_at) : Json(nullptr)}};
    return object.dump(-1, ' ', true);
}

TEST(StateJson, TileObject_IsTheLibrarysDumpForEveryKindOfNameAndFigure) {
    struct Case {
        const char* what;
        viewmodel::TileState tile;
        std::string currency;
    };
    // Fields left out keep the defaults of TileState, so each case sets only what it is about. The
    // large id is 2^53 + 1, which a double cannot hold, so a detour through floating point would
    // change its last digit; the large rate does not fit 32 bits.
    const std::vector<Case> cases = {
        {"idle, numbered and named",
         {.pc_id = 3, .pc_number = 7, .name = "Bar 1", .status = "idle", .rate_pkr = 100},
         "Rs"},
        {"running, fractional seconds",
         {.pc_id = 12,
          .pc_number = 1,
          .name = "Corner",
          .status = "warning",
          .remaining_seconds = 599.999,
          .cost_pkr = 2340,
          .connected = true,
          .registered = true,
          .rate_pkr = 150,
          .progress = 0.8333333},
         "$"},
        {"unassigned", {.pc_id = 41, .status = "offline"}, "Rs"},
        {"empty name falls back to the number",
         {.pc_id = 5, .pc_number = 9, .name = "", .status = "locked", .progress = 1.0},
         "Rs"},
        {"quote, backslash, slash and controls",
         {.pc_id = 6, .name = "a\"b\\c/d\te\nf\x01g\x7f", .status = "active"},
         "Rs"},
        {"non-ASCII name and currency",
         {.pc_id = 7, .pc_number = 2, .name = "Caf\xc3\xa9 \xe2\x98\x95 \xf0\x9d\x84\x9e"},
         "\xe2\x82\xac"},
        {"large figures",
         {.pc_id = 9'007'199'254'740'993,
          .pc_number = -4,
          .status = "active",
          .remaining_seconds = 1e12 + 0.5,
          .cost_pkr = -70,
          .rate_pkr = 4'000'000'000},
         "Rs"},
        {"session flags",
         {.pc_id = 8,
          .status = "locked",
          .connected = false,
          .mode = "prepaid",
          .connection_lost = true,
          .operator_locked = true,
          .time_up = true},
         "Rs"},
        {"unpriceable, with a reason that needs escaping",
         {.pc_id = 10,
          .status = "active",
          .mode = "we\"ekly",
          .error = "unknown billing mode: 'we\"ekly' \xe2\x80\x94 caf\xc3\xa9"},
         "Rs"},
        {"a session's terms and its pending request",
         {.pc_id = 11,
          .status = "warning",
          .mode = "package",
          .package_name = "Night \"owl\" \xe2\x98\xbe",
          .prepaid_pkr = 0,
          .started_at = 1'700'000'000,
          .request_minutes = 30,
          .requested_at = 1'700'003'600},
         "Rs"},
        {"an empty package name is still a name", {.pc_id = 12, .package_name = ""}, "Rs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tile_json(c.tile, c.currency), library_dump(c.tile, c.currency)) << c.what;
}

TEST(StateJson, Progress_IsTheLibrarysDumpOfEveryRoundedShare) {
    std::vector<double> shares;
    // Each of the 1001 values that rounding can give between 0 and 1, both ends included.
    for (int thousandths = 0; thousandths <= 1000; ++thousandths)
        shares.push_back(thousandths / 1000.0);
    // Values that round to their neighbours, and ones outside 0 to 1 that the model never gives.
    for (double share : {0.0004999, 0.0005, 0.9995, 0.99949, 1.0 / 3.0, 2.0 / 3.0, 1e-9, -0.0,
                         -0.0004, -0.25, 1.5, 123.4567})
        shares.push_back(share);
    // Just below a half goes down: 0.99949 becomes 999.49, then 999, then 0.999. A small negative
    // share keeps its sign through rounding, so -0.0004 ends as negative zero, which the library
    // writes as -0.0, and the hand-written text has to match that as well.
    for (double share : shares) {
        const viewmodel::TileState tile{.pc_id = 1, .status = "active", .progress = share};
        EXPECT_EQ(tile_json(tile, "Rs"), library_dump(tile, "Rs")) << share;
    }
}

TEST(StateJson, NameThatIsNotUtf8_FailsAsTheLibraryDoes) {
    // The byte 0xff occurs nowhere in valid UTF-8. The library's dump is strict by default and
    // throws, so the hand-written path must throw the same type instead of sending broken text.
    const viewmodel::TileState tile{.pc_id = 1, .name = "bad \xff name", .status = "idle"};
    EXPECT_THROW(tile_json(tile, "Rs"), Json::type_error);
}

// The state lists the PCs the wall shows, in the wall's order: by number, then by name, the
// unnumbered last, and no retired PC.
TEST(StateJson, State_ListsThePcsInServiceInTheWallsOrder) {
    testing::Hub hub;
    // Created in an order that differs from the expected one, so listing by creation cannot pass.
    const hub::PC zeta = hub.offline_pc("aa:01");
    const hub::PC alpha = hub.offline_pc("aa:02");
    const hub::PC two = hub.offline_pc("aa:03");
    const hub::PC retired = hub.offline_pc("aa:04");
    // A capital Z sorts before a small a when bytes are compared, so expecting alpha first also
    // pins down that case does not decide the order.
    hub.store.rename_pc(zeta.id, "Zeta");
    hub.store.rename_pc(alpha.id, "alpha");
    hub.store.assign_pc_number(two.id, 2, "");
    // Number 1 would put this PC at the head of the list if retiring did not take it out.
    hub.store.assign_pc_number(retired.id, 1, "Old");
    hub.store.retire_pc(retired.id, testing::T0);
    // The clock lambda holds a reference to the hub, so the model is declared after it and
    // destroyed before it.
    const viewmodel::DashboardModel model{hub.store, hub.server, [&hub] { return hub.now; }};

    std::vector<std::int64_t> ids;
    for (const Json& tile : Json::parse(state_json(model)))
        ids.push_back(tile["pc_id"].get<std::int64_t>());
    // Comparing the whole list checks order, absence of the retired PC and absence of duplicates
    // at once.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{two.id, alpha.id, zeta.id}));
}

} // namespace
} // namespace zentavo::web
