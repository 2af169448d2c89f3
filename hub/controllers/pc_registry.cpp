/*
 * Manages the registry of PCs and their groups for the console: numbering, naming, rates, groups
 * and retirement. An edit reads the stored state, checks it against the request, then writes the
 * change and its audit rows inside write_together, so a change and its record stand or fall
 * together. The audit rows take their old values from the records read before the write.
 * write_together is also called inside itself, as when _set_rate runs within a wider edit, so it
 * has to accept nesting.
 */
#include "hub/controllers/pc_registry.h"

#include "core/billing.h"
#include "core/errors.h"
#include "hub/agents/agent_server.h"
#include "hub/common/clock.h"
#include "hub/store/audit_trail.h"
#include "hub/store/database.h"
#include "hub/store/pc_label.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

namespace zentavo::controllers {

namespace {

using Json = nlohmann::json;

// The settings key shared by wall_grouped and set_wall_grouped.
constexpr const char* WALL_BY_GROUP = "wall_by_group";

// Audit details show a missing value as JSON null, so the member is present either way.
Json number_or_null(const std::optional<std::int64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

Json name_or_null(const std::optional<std::string>& name) {
    return name ? Json(*name) : Json(nullptr);
}

// Gives an unnumbered PC its number and name, with their audit rows.
void assign_number(hub::Database& store, double now, const hub::PC& before, std::int64_t number,
                   const std::string& name) {
    // Shared by UnregisteredController::assign and PcRegistry::_apply. The number row is written
    // each time, the name row only when the name differs; a PC without a name counts as different,
    // and its "from" is null.
    const hub::Actor console = hub::Actor::console();
    store.write_together([&] {
        store.assign_pc_number(before.id, number, name);
        store.record_audit(now, before.id, hub::audit_event::pc_renumbered,
                           Json{{"from", number_or_null(before.pc_number)}, {"to", number}}.dump(),
                           console);
        if (before.name != name)
            store.record_audit(now, before.id, hub::audit_event::pc_renamed,
                               Json{{"from", name_or_null(before.name)}, {"to", name}}.dump(),
                               console);
    });
}

// Turns a PC that has gone since the page was drawn into a message for the operator instead of an
// empty result.
hub::PC pc_or_refuse(const hub::Database& store, std::int64_t pc_id) {
    std::optional<hub::PC> pc = store.get_pc(pc_id);
    if (!pc)
        throw core::ValueError("This PC is no longer in the registry.");
    return *pc;
}

// None for a PC without a group and also for a group that no longer exists; the audit row then
// shows null.
std::optional<std::string> group_name(const hub::Database& store,
                                      const std::optional<std::int64_t>& group_id) {
    if (!group_id)
        return std::nullopt;
    const std::optional<hub::Group> group = store.get_group(*group_id);
    return group ? std::optional<std::string>(group->name) : std::nullopt;
}

} // namespace

UnregisteredController::UnregisteredController(hub::Database& store, std::function<double()> now)
    : store_(store)
    , now_(hub::clock_or_system(std::move(now))) {}

std::vector<hub::PC> UnregisteredController::unregistered() const {
    std::vector<hub::PC> pcs;
    // A PC that was retired without ever being registered is left out as well.
    std::ranges::copy_if(store_.list_pcs(), std::back_inserter(pcs),
                         [](const hub::PC& pc) { return !pc.registered && !pc.retired_at; });
    return pcs;
}

void UnregisteredController::assign(std::int64_t pc_id, std::int64_t number,
                                    const std::string& name) {
    assign_number(store_, now_(), pc_or_refuse(store_, pc_id), number, name);
}

PcRegistry::PcRegistry(hub::Database& store, const hub::AgentServer& server,
                       std::function<double()> now)
    : store_(store)
    , server_(server)
    , now_(hub::clock_or_system(std::move(now))) {}

// Joins each stored PC with its live connection and group name. Calling it also has an effect: it
// updates last_seen_, so the times are only as fine as the calls are frequent.
std::vector<PcListing> PcRegistry::listing() {
    const double now = now_();
    // Read once into a map, so that the loop below doesn't query the store for each PC's group.
    std::map<std::int64_t, std::string> group_names;
    for (const hub::Group& group : store_.list_groups())
        group_names[group.id] = group.name;
    std::vector<PcListing> rows;
    for (hub::PC& pc : store_.list_pcs()) {
        PcListing row{.connected = server_.connections().contains(pc.id)};
        // A connected PC is stamped with the time of this call. Once it disconnects, the stamp
        // stays at the last listing that found it connected, and a PC with no stamp keeps the
        // default last_seen.
        if (row.connected)
            last_seen_[pc.id] = now;
        if (const auto seen = last_seen_.find(pc.id); seen != last_seen_.end())
            row.last_seen = seen->second;
        if (pc.group_id)
            if (const auto group = group_names.find(*pc.group_id); group != group_names.end())
                row.group = group->second;
        // The PC is moved only after its id and group_id have been used above.
        row.pc = std::move(pc);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<hub::Group> PcRegistry::groups() const {
    return store_.list_groups();
}

// A field left empty in `changed` keeps its stored value. The merged edit has all fields filled,
// which is what lets _apply dereference them without checks.
void PcRegistry::apply(std::int64_t pc_id, const PcEdit& changed) {
    const hub::PC before = pc_or_refuse(store_, pc_id);
    // For an unnumbered PC with no number given, the fallback is 0. That differs from the empty
    // pc_number, so the edit counts as renumbered and 0 goes through check_number_free.
    const PcEdit edit{.number = changed.number.value_or(before.pc_number.value_or(0)),
                      .name = changed.name.value_or(before.name.value_or("")),
                      .rate_pkr = changed.rate_pkr.value_or(before.default_rate_pkr),
                      .group_id = changed.group_id.value_or(before.group_id)};
    const bool renumbered = before.pc_number != edit.number;
    // Everything is checked before anything is stored.
    if (renumbered)
        store_.check_number_free(*edit.number, pc_id);
    core::check_rate(*edit.rate_pkr);
    std::optional<hub::Group> group;
    // group_id is an optional inside an optional: the outer one says whether the edit touches the
    // group, the inner one is empty for "no group". After the merge the outer one is filled, so
    // this tests whether a group is wanted.
    if (*edit.group_id) {
        group = store_.get_group(**edit.group_id);
        if (!group)
            throw core::ValueError("There is no such group any more; choose another one.");
    }

    // One edit, one transaction: a refused row leaves the PC as it was.
    store_.write_together([&] { _apply(before, edit, changed.rate_pkr.has_value(), group); });
}

// Expects checked values and runs inside apply's write_together. rate_given tells a rate the
// operator entered from one merely carried over, which the merged edit can't show any more.
void PcRegistry::_apply(const hub::PC& before, const PcEdit& edit, bool rate_given,
                        const std::optional<hub::Group>& group) {
    const std::int64_t pc_id = before.id;
    const std::int64_t number = *edit.number;
    const std::string& name = *edit.name;
    const std::int64_t rate_pkr = *edit.rate_pkr;
    const std::optional<std::int64_t> group_id = *edit.group_id;
    // A PC not yet registered gets number and name in one store call; a registered one has each
    // written and recorded only if it changed.
    if (!before.registered) {
        assign_number(store_, now_(), before, number, name);
    } else {
        if (before.pc_number != number) {
            store_.renumber_pc(pc_id, number);
            _record(pc_id, hub::audit_event::pc_renumbered,
                    Json{{"from", number_or_null(before.pc_number)}, {"to", number}}.dump());
        }
        if (before.name != name) {
            store_.rename_pc(pc_id, name);
            _record(pc_id, hub::audit_event::pc_renamed,
                    Json{{"from", name_or_null(before.name)}, {"to", name}}.dump());
        }
    }
    // Carries the rate in force through the steps below, because _set_rate takes the audit row's
    // "from" from the record it is given.
    hub::PC current = before;
    if (before.group_id != group_id) {
        store_.set_pc_group(pc_id, group_id);
        _record(pc_id, hub::audit_event::pc_group_set,
                Json{{"from", name_or_null(group_name(store_, before.group_id))},
                     {"to", group ? Json(group->name) : Json(nullptr)}}
                    .dump());
        // Joining a group brings its rate along unless the operator entered one. A PC at 100 moved
        // to a group at 150 goes to 150; with 120 entered in the same edit it goes from 100 to 120
        // and the group's rate is passed over. At most one rate row is written either way.
        if (group && group->rate_pkr && !rate_given &&
            *group->rate_pkr != before.default_rate_pkr) {
            _set_rate(current, *group->rate_pkr);
            current.default_rate_pkr = *group->rate_pkr;
        }
    }
    if (rate_given && rate_pkr != current.default_rate_pkr)
        _set_rate(current, rate_pkr);
}

void PcRegistry::retire(std::int64_t pc_id) {
    const hub::PC pc = pc_or_refuse(store_, pc_id);
    // Retiring a second time keeps the first retirement time and adds no audit row.
    if (pc.retired_at)
        return;
    store_.write_together([&] {
        store_.retire_pc(pc_id, now_());
        // The label comes from the record read before the retirement.
        _record(pc_id, hub::audit_event::pc_retired, Json{{"name", hub::pc_label(pc)}}.dump());
    });
}

hub::Group PcRegistry::add_group(const std::string& name, std::optional<std::int64_t> rate_pkr) {
    hub::Group group;
    store_.write_together([&] {
        group = store_.create_group(name, rate_pkr);
        // Uses the name the store returned, not the argument. The rate is left out when there is
        // none, whereas set_group_rate records a cleared rate as null.
        Json detail{{"name", group.name}, {"change", "added"}};
        if (rate_pkr)
            detail["rate_pkr"] = *rate_pkr;
        _record(std::nullopt, hub::audit_event::group_changed, detail.dump());
    });
    return group;
}

void PcRegistry::rename_group(std::int64_t group_id, const std::string& name) {
    const std::optional<hub::Group> before = store_.get_group(group_id);
    // A group that has vanished is passed over silently here, as in set_group_rate and
    // remove_group; only apply refuses it with a message.
    if (!before || before->name == name)
        return;
    store_.write_together([&] {
        store_.rename_group(group_id, name);
        _record(std::nullopt, hub::audit_event::group_changed,
                Json{{"name", name}, {"change", "renamed"}, {"from", before->name}, {"to", name}}
                    .dump());
    });
}

// Sets the group's rate and brings its member PCs to it in the same write, with one audit row for
// the group and one for each PC that changes.
void PcRegistry::set_group_rate(std::int64_t group_id, std::optional<std::int64_t> rate_pkr) {
    const std::optional<hub::Group> group = store_.get_group(group_id);
    if (!group)
        return;
    store_.write_together([&] {
        // Only the group's own row depends on this. Setting 150 on a group already at 150 still
        // moves a member at 120 to 150, so saving the same rate again realigns members that were
        // changed singly.
        if (group->rate_pkr != rate_pkr) {
            store_.set_group_rate(group_id, rate_pkr);
            _record(std::nullopt, hub::audit_event::group_changed,
                    Json{{"name", group->name},
                         {"change", "rate"},
                         {"rate_pkr", number_or_null(rate_pkr)}}
                        .dump());
        }
        // Clearing the group's rate leaves its members at the rates they have.
        if (!rate_pkr)
            return;
        for (const hub::PC& pc : store_.list_pcs())
            if (pc.group_id == group_id && !pc.retired_at && pc.default_rate_pkr != *rate_pkr)
                _set_rate(pc, *rate_pkr);
    });
}

void PcRegistry::remove_group(std::int64_t group_id) {
    // Read before the removal because the audit row needs the name, which can't be looked up
    // afterwards.
    const std::optional<hub::Group> group = store_.get_group(group_id);
    if (!group)
        return;
    store_.write_together([&] {
        store_.remove_group(group_id);
        _record(std::nullopt, hub::audit_event::group_changed,
                Json{{"name", group->name}, {"change", "removed"}}.dump());
    });
}

bool PcRegistry::wall_grouped() const {
    // Grouping is off until it has been set, and any stored text other than "1" also reads as off.
    return store_.get_setting(WALL_BY_GROUP, "0") == "1";
}

// A display preference, so it is stored without an audit row.
void PcRegistry::set_wall_grouped(bool grouped) {
    store_.set_setting(WALL_BY_GROUP, grouped ? "1" : "0");
}

std::vector<hub::PC> PcRegistry::pcs_at_rate(std::int64_t rate_pkr) const {
    return store_.pcs_with_rate(rate_pkr);
}

std::size_t PcRegistry::move_rate(std::int64_t from_pkr, std::int64_t to_pkr) {
    // Only the target rate is checked; the old one merely selects PCs.
    core::check_rate(to_pkr);
    if (from_pkr == to_pkr)
        return 0;
    // The list is taken before the first write, so the rates changed in the loop don't affect
    // which PCs are moved, and its size is the number returned.
    const std::vector<hub::PC> following = store_.pcs_with_rate(from_pkr);
    store_.write_together([&] {
        for (const hub::PC& pc : following)
            _set_rate(pc, to_pkr);
    });
    return following.size();
}

// `pc` must still hold the rate from before the change, since that becomes "from" in the audit
// row. Callers skip PCs already at the new rate; no such test is made here.
void PcRegistry::_set_rate(const hub::PC& pc, std::int64_t rate_pkr) {
    store_.write_together([&] {
        store_.set_pc_rate(pc.id, rate_pkr);
        _record(pc.id, hub::audit_event::pc_rate_set,
                Json{{"from", pc.default_rate_pkr}, {"to", rate_pkr}}.dump());
    });
}

// Group changes pass no PC id. The time is read afresh for each row, so the rows of one edit can
// differ slightly in time.
void PcRegistry::_record(std::optional<std::int64_t> pc_id, const char* event,
                         const std::string& detail) {
    store_.record_audit(now_(), pc_id, event, detail, hub::Actor::console());
}

} // namespace zentavo::controllers
