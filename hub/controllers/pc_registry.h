#pragma once

#include "hub/store/models.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::hub {
class Database;
class AgentServer;
} // namespace zentavo::hub

namespace zentavo::controllers {

// The new-PC cards' access to the PC registry.
class UnregisteredController {
public:
    explicit UnregisteredController(hub::Database& store,
                                    std::function<double()> now = nullptr); // none: system clock

    // The PCs in service not yet given a number, online or not, in the store's PC order.
    std::vector<hub::PC> unregistered() const;
    // Sets number and name and marks the PC registered; the audit trail records both as the
    // console's. Throws core::ValueError naming the PC that holds the number already.
    void assign(std::int64_t pc_id, std::int64_t number, const std::string& name);

private:
    hub::Database& store_;
    std::function<double()> now_;
};

// One line of the PCs page.
struct PcListing {
    hub::PC pc = {};
    std::string group = {}; // the group's name; empty when the PC is in none
    bool connected = false; // its agent has a live connection now
    std::optional<double> last_seen = std::nullopt; // wall clock; none: not seen since start

    bool operator==(const PcListing&) const = default;
};

// What the operator changed of one PC on the PCs page; a member left empty keeps what the store
// holds, so that a value shown before a change made elsewhere is never written back.
struct PcEdit {
    std::optional<std::int64_t> number = std::nullopt;
    std::optional<std::string> name = std::nullopt;
    std::optional<std::int64_t> rate_pkr = std::nullopt;
    // The inner none: no group.
    std::optional<std::optional<std::int64_t>> group_id = std::nullopt;
};

// The PCs page's access to the registry and the groups. Every change is checked before any of it
// is stored (a refusal throws core::ValueError with the reason and stores nothing) and is
// recorded in the audit trail as the console's, one row per PC and thing changed.
class PcRegistry {
public:
    PcRegistry(hub::Database& store, const hub::AgentServer& server,
               std::function<double()> now = nullptr); // none: the system clock

    // Every PC, retired ones too, in the store's order. A connected PC counts as seen now; this
    // memory of presence lasts as long as the registry.
    std::vector<PcListing> listing();
    std::vector<hub::Group> groups() const;

    // Stores what changed of the PC's number, name, group and rate; an unnumbered PC is
    // numbered as the new-PC cards number it (number 0 when none is given). A group with a rate
    // gives the PC that rate unless the edit sets the rate too.
    void apply(std::int64_t pc_id, const PcEdit& edit);
    // Refused while a session is open on the PC.
    void retire(std::int64_t pc_id);

    hub::Group add_group(const std::string& name, std::optional<std::int64_t> rate_pkr);
    void rename_group(std::int64_t group_id, const std::string& name);
    // The group's rate, and, when it has one, the rate of every PC in service in it.
    void set_group_rate(std::int64_t group_id, std::optional<std::int64_t> rate_pkr);
    // Its PCs stay, in no group, at their rates.
    void remove_group(std::int64_t group_id);

    // Whether the wall is shown by PC group (the "wall_by_group" setting, "1" for yes).
    bool wall_grouped() const;
    void set_wall_grouped(bool grouped);

    // The PCs in service that charge `rate_pkr`: those a change of the default rate may follow.
    std::vector<hub::PC> pcs_at_rate(std::int64_t rate_pkr) const;
    // Gives those PCs the new rate; returns how many changed.
    std::size_t move_rate(std::int64_t from_pkr, std::int64_t to_pkr);

private:
    // The stores of a checked edit, inside apply's transaction.
    // `edit` holds every member, filled from `before` where the operator changed nothing.
    void _apply(const hub::PC& before, const PcEdit& edit, bool rate_given,
                const std::optional<hub::Group>& group);
    // The rate and its audit row, together.
    void _set_rate(const hub::PC& pc, std::int64_t rate_pkr);
    void _record(std::optional<std::int64_t> pc_id, const char* event, const std::string& detail);

    hub::Database& store_;
    const hub::AgentServer& server_;
    std::function<double()> now_;
    std::map<std::int64_t, double> last_seen_;
};

} // namespace zentavo::controllers
