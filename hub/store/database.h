#pragma once

#include "hub/store/models.h"
#include "hub/store/session_span.h"
#include "hub/store/store_error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace zentavo::core {
class Identity;
} // namespace zentavo::core

namespace zentavo::hub {

// The hub's one SQLite file: settings, PC registry, sessions, extensions, packages and the
// audit log. One connection, used only on the event-loop thread. Every write is one statement
// committed on its own, durable when the call returns; no operation deletes a row but a PC
// group's removal. A write the
// file refuses (full disk, read-only, I/O error) throws StoreWriteError; other database errors
// (constraint violations included) reach the caller as SQLite::Exception. Neither leaves a row
// behind.
class Database {
public:
    // Opens or creates the file, switches on foreign keys, creates what is missing and adds
    // the package and prepaid columns to an older sessions table. Throws when the file cannot
    // be opened; when the folder or the file cannot be written, the text says so and names it.
    // A file that is there but empty, not a SQLite database or fails PRAGMA quick_check throws
    // DamagedDatabaseError (hub/store/damaged_database.h) with nothing written.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // --- settings ---
    // The stored text whenever a row exists (even empty text), else the fallback.
    std::optional<std::string> get_setting(const std::string& key) const;
    std::string get_setting(const std::string& key, const std::string& fallback) const;
    void set_setting(const std::string& key, const std::string& value);

    // Stores the twelve defaults where no row exists, rewrites zone_secret from the deployment
    // value, and stores admin_pass_hash when absent: from ZENTAVOHQ_ADMIN_PASSWORD when set,
    // else from a freshly generated password whose clear text is returned here, once, for the
    // operator. Returns none when no password was generated.
    std::optional<std::string> ensure_defaults();

    // Closes the connection; any later call throws std::logic_error.
    void close();

    // The text of the StoreWriteError of the latest write, kept until a later write succeeds;
    // none while writes succeed. The console shows it for as long as it lasts.
    const std::optional<std::string>& write_failure() const { return write_failure_; }

    // --- PC registry ---
    std::optional<PC> get_pc_by_mac(const std::string& mac) const;
    std::optional<PC> get_pc(std::int64_t pc_id) const;
    // Finds the PC by MAC (refreshing hostname and hardware id) or registers it with the
    // current default_rate_pkr; throws core::ValueError when that setting is not a whole number.
    PC resolve_or_create(const std::string& mac, const std::string& hardware_id,
                         const std::string& hostname);
    // A retired PC that says HELLO again comes back as new: unnumbered, unnamed, in no group,
    // at the current default rate.
    PC resolve_or_create(const core::Identity& identity);
    // Every PC, retired ones included, in the order of listed_before (hub/store/pc_order.h).
    std::vector<PC> list_pcs() const;
    // The PC in service, other than `except`, that carries the number; none when it is free.
    // Retired PCs give their numbers up.
    std::optional<PC> number_holder(std::int64_t pc_number,
                                    std::optional<std::int64_t> except = std::nullopt) const;
    // Throws core::ValueError naming the PC in service, other than pc_id, that holds the number.
    void check_number_free(std::int64_t pc_number, std::int64_t pc_id) const;
    // Numbers, names and marks the PC registered. Refuses a taken number as check_number_free
    // does, changing nothing.
    void assign_pc_number(std::int64_t pc_id, std::int64_t pc_number, const std::string& name);
    // Gives a registered PC another number, refused as assign_pc_number refuses it.
    void renumber_pc(std::int64_t pc_id, std::int64_t pc_number);
    void rename_pc(std::int64_t pc_id, const std::string& name);
    void set_pc_status(std::int64_t pc_id, const std::string& status);
    void set_pc_rate(std::int64_t pc_id, std::int64_t rate_pkr);
    // None takes the PC out of its group. Throws core::ValueError for a group that does not exist.
    void set_pc_group(std::int64_t pc_id, std::optional<std::int64_t> group_id);
    // The PCs in service that charge this hourly rate.
    std::vector<PC> pcs_with_rate(std::int64_t rate_pkr) const;
    // Takes the PC out of service at `at`; its sessions stay. Throws core::ValueError, changing
    // nothing, while it has an open session. A retired or unknown PC is left as it is.
    void retire_pc(std::int64_t pc_id, double at);

    // --- PC groups ---
    // Names are required and unique whatever their case; a rate is checked as a PC's rate.
    // Throws core::ValueError with the reason otherwise.
    Group create_group(const std::string& name, std::optional<std::int64_t> rate_pkr);
    // By name, ASCII case ignored.
    std::vector<Group> list_groups() const;
    std::optional<Group> get_group(std::int64_t group_id) const;
    void rename_group(std::int64_t group_id, const std::string& name);
    // The group's own rate only; its PCs' rates are set one by one (set_pc_rate).
    void set_group_rate(std::int64_t group_id, std::optional<std::int64_t> rate_pkr);
    // Its PCs, retired ones too, leave it first; then the group's row is deleted.
    void remove_group(std::int64_t group_id);

    // --- sessions and extensions ---
    Session create_session(std::int64_t pc_id, const std::string& mode, double started_at,
                           std::int64_t planned_minutes, std::int64_t rate_pkr,
                           std::optional<std::int64_t> package_id = std::nullopt,
                           std::optional<std::int64_t> package_minutes = std::nullopt,
                           std::optional<std::int64_t> package_price = std::nullopt,
                           std::optional<std::int64_t> prepaid_amount = std::nullopt);
    std::optional<Session> get_session(std::int64_t session_id) const;
    std::optional<Session> get_active_session(std::int64_t pc_id) const;
    // Every open session, at most one per PC, by ascending pc_id: what get_active_session gives
    // for each PC, read in one statement over the one-open-session-per-PC index.
    std::vector<Session> list_active_sessions() const;
    // Writes the three end fields (also of an already ended session); none for an unknown id.
    std::optional<Session> end_session(std::int64_t session_id, double ended_at,
                                       double used_minutes, std::int64_t amount_pkr);
    Extension add_extension(std::int64_t session_id, std::int64_t minutes,
                            const std::string& source, double created_at, std::int64_t cost_pkr,
                            std::optional<double> granted_after_s = std::nullopt);
    // The session's extensions in the order they were granted.
    std::vector<Extension> list_extensions(std::int64_t session_id) const;
    std::int64_t total_extension_minutes(std::int64_t session_id) const;
    std::int64_t total_extension_cost(std::int64_t session_id) const;

    // --- packages ---
    Package create_package(const std::string& name, std::int64_t minutes, std::int64_t price_pkr);
    std::vector<Package> list_packages(bool active_only = true) const;
    std::optional<Package> get_package(std::int64_t package_id) const;
    void update_package(std::int64_t package_id, const std::string& name, std::int64_t minutes,
                        std::int64_t price_pkr);
    void set_package_active(std::int64_t package_id, bool active);

    // --- the till: shifts and payments (till_tables.cpp; hub/till/till.h checks and audits) ---
    // The shift that is not closed, if any; the file holds at most one.
    std::optional<Shift> open_shift() const;
    std::optional<Shift> get_shift(std::int64_t shift_id) const;
    // Newest first, at most `limit`.
    std::vector<Shift> list_shifts(std::int64_t limit) const;
    Shift create_shift(const std::string& operator_name, double opened_at,
                       std::int64_t opening_float_pkr);
    void close_shift(std::int64_t shift_id, double closed_at, std::int64_t counted_cash_pkr,
                     const std::string& note);
    // Stores the payment (its id is ignored) and returns it with its new id; a settlement or a
    // write-off marks its session paid in the same statement, a part does not.
    Payment add_payment(const Payment& payment);
    // In time order.
    std::vector<Payment> shift_payments(std::int64_t shift_id) const;
    std::vector<Payment> session_payments(std::int64_t session_id) const;
    // Payments taken while no shift was open, at `from` or later (and at `until` or earlier
    // where given), in time order.
    std::vector<Payment> shiftless_payments(double from,
                                            std::optional<double> until = std::nullopt) const;
    // When the latest shift before `shift_id` (by id) closed; none when no earlier shift closed.
    std::optional<double> close_before(std::int64_t shift_id) const;
    // Stores the paid-out (its id is ignored) and returns it with its new id.
    PaidOut add_paid_out(const PaidOut& paid_out);
    // In time order.
    std::vector<PaidOut> shift_paid_outs(std::int64_t shift_id) const;
    // Ended sessions not paid, ended after the till began (TILL_SINCE_SETTING) and in
    // [ended_from, ended_until) where given, with what they still owe after their parts; oldest
    // end first.
    std::vector<UnpaidSession>
    unpaid_sessions(std::optional<double> ended_from = std::nullopt,
                    std::optional<double> ended_until = std::nullopt) const;
    void mark_session_paid(std::int64_t session_id);

    // --- what waits for a PC: extension requests and owed frames (owed_tables.cpp) ---
    // Stores a request, resolving the PC's open one first ("a newer request replaced it").
    StoredRequest add_extension_request(std::int64_t pc_id, std::int64_t session_id,
                                        std::int64_t minutes, double requested_at);
    // Resolves the PC's open request, if any, with why it went.
    void resolve_extension_request(std::int64_t pc_id, double resolved_at,
                                   const std::string& resolution);
    // Open requests whose session is still open, by PC id.
    std::vector<StoredRequest> open_extension_requests() const;
    // The PC's latest resolved request, or none.
    std::optional<StoredRequest> last_resolved_request(std::int64_t pc_id) const;
    AgentDelivery add_agent_delivery(std::int64_t pc_id, const std::string& type,
                                     const std::string& payload, double created_at);
    // The PC's frames not yet delivered, oldest first.
    std::vector<AgentDelivery> owed_deliveries(std::int64_t pc_id) const;
    void mark_delivered(std::int64_t delivery_id, double delivered_at, const std::string& outcome);

    // --- audit log ---
    // Appends one row; rows are never changed or deleted.
    void record_audit(double ts, std::optional<std::int64_t> pc_id, const std::string& event,
                      const std::string& detail = "", const Actor& actor = {});
    // Newest first, at most `limit` events.
    std::vector<AuditEvent> list_audit(std::int64_t limit = 100) const;
    // The events the filter lets through, newest first; at most `limit` of them, every one when
    // `limit` is negative.
    std::vector<AuditEvent> list_audit(const AuditFilter& filter, std::int64_t limit) const;
    // The id of the newest row, 0 for an empty log: a reader that showed the rows up to it has
    // nothing new to read.
    std::int64_t latest_audit_id() const;

    // --- revenue over the sessions that ended in [start, end) ---
    ReportSummary revenue_summary(double start, double end) const;
    std::vector<DayRevenue> revenue_by_day(double start, double end) const;
    std::vector<PcRevenue> revenue_by_pc(double start, double end) const;
    std::vector<ModeRevenue> revenue_by_mode(double start, double end) const;
    std::vector<SessionRow> list_sessions_in_range(double start, double end) const;
    // The till's rows made in [start, end), whichever sessions they are for.
    PaymentTotals payment_totals(double start, double end) const;
    // What the sessions that ended in [start, end) still owe now: the unpaid list's balances.
    std::int64_t owed_by_sessions_ended(double start, double end) const;

    // --- the report's figures (revenue_figures.cpp) ---
    // Calls `visit` for every session that ended in [start, end) or was open during part of it,
    // in no defined order, in one pass over the table.
    void visit_sessions_for_figures(double start, double end,
                                    const std::function<void(const SessionSpan&)>& visit) const;

    // Runs `writes` as one transaction: every row they write is stored together, or, when they
    // throw, none is (a refused commit throws StoreWriteError). A change and its audit row go
    // through it. A call inside another joins it as a savepoint, so the outermost decides.
    void write_together(const std::function<void()>& writes);

    // Holds one read transaction while it lives: a burst of reads (the dashboard's refresh) sees
    // one snapshot of the file and takes SQLite's file locks once instead of once per statement.
    // Only reads may run while it lives; a write would not commit before its end.
    class ReadSnapshot {
    public:
        explicit ReadSnapshot(const Database& store);
        ~ReadSnapshot();
        ReadSnapshot(const ReadSnapshot&) = delete;
        ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    private:
        const Database& store_;
    };

private:
    // Why the group name cannot be used (empty, or another group's whatever the case), or none.
    std::optional<std::string> group_name_refusal(const std::string& name,
                                                  std::optional<std::int64_t> except) const;

    SQLite::Database& connection() const;
    // A prepared statement kept for the life of the connection, reset and ready to bind.
    SQLite::Statement& statement(std::string_view sql) const;
    // Runs one bound write statement. When the file refuses it for want of space, the WAL is
    // checkpointed into the file and truncated, and the statement tried once more; a refusal
    // that remains is recorded in write_failure and thrown as StoreWriteError. While the disk
    // is short of room (from a full disk, or from an open on a disk without room for the WAL
    // to grow), every write first truncates the WAL.
    void run_write(SQLite::Statement& write);
    // PRAGMA wal_checkpoint(TRUNCATE): true when the whole WAL went into the file.
    bool give_back_wal_space();
    // Whether the data folder's disk has room for the WAL to grow to its checkpoint size.
    bool has_room_for_wal() const;

    struct ExtensionTotals {
        std::int64_t minutes = 0;
        std::int64_t cost_pkr = 0;
    };
    ExtensionTotals extension_totals(std::int64_t session_id) const;
    void load_open_session_totals();

    std::filesystem::path folder_;
    std::unique_ptr<SQLite::Database> db_;
    mutable std::unordered_map<std::string_view, std::unique_ptr<SQLite::Statement>> statements_;
    // Extension sums of the open sessions, which the refresh reads for every PC every second.
    // The extensions table has no index on session_id, so summing in SQL scans the whole
    // history each time; this connection is the file's only writer and extensions are only
    // ever added, so the sums are kept in step by create_session, add_extension and
    // end_session instead.
    std::unordered_map<std::int64_t, ExtensionTotals> open_session_totals_;
    std::optional<std::string> write_failure_;
    bool space_is_short_ = false;
};

} // namespace zentavo::hub
