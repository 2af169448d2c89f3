#include "hub/agents/agent_server.h"

#include "core/errors.h"
#include "hub/agents/agent_stream.h"
#include "hub/store/database.h"
#include "hub/store/store_error.h"

#include <QHostAddress>
#include <QTcpServer>
#include <algorithm>
#include <chrono>
#include <openssl/crypto.h>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zentavo::hub {

namespace {

// Members of WELCOME's config, in wire order, with the fallback used when a setting is absent.
constexpr std::pair<const char*, const char*> WELCOME_CONFIG[] = {
    {"admin_user", "admin"},     {"admin_pass_hash", ""}, {"brand", "ZentavoHQ"},
    {"warn_thresholds", "10,5"}, {"voice_lang", "en"},    {"currency", "PKR"},
};

// A whole zone's agents reconnect at once when the hub starts; the listen queue holds them all.
constexpr int LISTEN_BACKLOG = 1024;

bool is_protocol_version(const core::Payload& payload) {
    const auto found = payload.find("protocol_version");
    return found != payload.end() && found->is_number() &&
           found->get<double>() == static_cast<double>(core::PROTOCOL_VERSION);
}

// The secret as text (missing is empty text), compared in constant time so that the time taken
// says nothing about how much of a guess was right.
bool has_zone_secret(const core::Payload& payload, const std::string& expected) {
    const auto found = payload.find("zone_secret");
    const std::string given = found == payload.end() ? std::string()
                              : found->is_string()   ? found->get<std::string>()
                                                     : found->dump();
    const bool ascii = std::all_of(given.begin(), given.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// Hands every accepted socket to the server as a bare descriptor: the agent streams decide what
// watches it, so no QTcpSocket is made only to be taken apart.
class AgentListener : public QTcpServer {
public:
    explicit AgentListener(std::function<void(qintptr)> accepted)
        : accepted_(std::move(accepted)) {}

protected:
    void incomingConnection(qintptr descriptor) override { accepted_(descriptor); }

private:
    std::function<void(qintptr)> accepted_;
};

} // namespace

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AgentServer::AgentServer(Database& store, std::string zone_secret, std::string host, int port,
                         std::function<double()> monotonic_now)
    : store_(store)
    , zone_secret_(std::move(zone_secret))
    , host_(std::move(host))
    , port_(port)
    , monotonic_now_(std::move(monotonic_now)) {}

// The connections are destroyed quietly (no clean-up touches the store here), and before the
// streams that watch their sockets.
AgentServer::~AgentServer() {
    qDeleteAll(findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly));
}

int AgentServer::bound_port() const {
    if (!listener_)
        throw std::logic_error("server not started");
    return bound_port_;
}

void AgentServer::start() {
    if (listener_)
        throw std::logic_error("server already started");
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host_)))
        throw std::runtime_error("not an IP address: " + host_);
    streams_ = make_agent_streams();
    auto listener =
        std::make_unique<AgentListener>([this](qintptr descriptor) { _accept(descriptor); });
    listener->setListenBacklogSize(LISTEN_BACKLOG);
    if (!listener->listen(address, static_cast<quint16>(port_)))
        throw std::runtime_error(listener->errorString().toStdString());
    bound_port_ = listener->serverPort();
    listener_ = std::move(listener);
}

void AgentServer::stop() {
    if (!listener_)
        return;
    // The hub is going, not the agents: these ends are no one's presence news.
    on_presence = nullptr;
    // Every connection, registered or not: the store closes after the server, so no handler
    // may outlive it.
    for (AgentConnection* connection : findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly))
        connection->close();
    listener_->close();
}

bool AgentServer::send(std::int64_t pc_id, std::string_view type, const core::Payload& payload) {
    const auto found = connections_.find(pc_id);
    if (found == connections_.end())
        return false;
    found->second->send(type, payload);
    return true;
}

void AgentServer::_accept(qintptr descriptor) {
    std::unique_ptr<AgentStream> stream;
    try {
        stream = streams_->adopt(descriptor);
    } catch (const std::exception& error) {
        qWarning("ZentavoHQ: refused an agent connection: %s", error.what());
        return;
    }
    auto* connection = new AgentConnection(
        std::move(stream),
        [this](AgentConnection& connection, const core::Message& message) {
            return _dispatch(connection, message);
        },
        [this](AgentConnection& connection) { _release(connection); }, this);
    connection->expect_hello_within(hello_timeout_ms_);
}

bool AgentServer::_dispatch(AgentConnection& connection, const core::Message& message) {
    if (message.type == core::HELLO)
        return _hello(connection, message.payload);
    if (!connection.registered())
        return true; // nothing but HELLO counts before a HELLO is accepted
    if (message.type == core::HEARTBEAT)
        connection._touch(monotonic_now_());
    else if (on_message)
        on_message(connection.pc_id(), message);
    return true;
}

bool AgentServer::_hello(AgentConnection& connection, const core::Payload& payload) {
    if (!is_protocol_version(payload) || !has_zone_secret(payload, zone_secret_))
        return false;
    if (!payload.contains("mac") || !payload.contains("hardware_id") ||
        !payload.contains("hostname"))
        return false;
    // A member that is not text cannot be a registry key: faulty input, which ends the connection.
    core::Identity identity = core::Identity::from_dict(payload);
    const PC pc = _resolve(identity);

    const auto previous = connections_.find(pc.id);
    if (previous != connections_.end() && previous->second == &connection)
        return false; // a repeated HELLO for the same PC ends the connection it came on
    const bool arrived = previous == connections_.end();
    if (connection.registered() && connection.pc_id() != pc.id)
        _release(connection); // the connection now speaks for another PC
    if (previous != connections_.end()) {
        // Out of the table first: the older connection's clean-up then leaves the PC alone.
        AgentConnection* older = previous->second;
        connections_.erase(previous);
        older->close();
    }
    _store_status(pc.id, core::STATUS_ACTIVE);
    connection._register(pc.id, std::move(identity), monotonic_now_());
    connections_[pc.id] = &connection;
    // Nothing above returns to the event loop, so WELCOME is the first frame on the connection.
    connection.send(core::WELCOME, _welcome(pc));
    if (arrived && on_presence)
        on_presence(pc.id, true);
    return true;
}

// A PC already in the registry is welcomed even when the file refuses the refresh of its host
// name: its row is all WELCOME needs. A new PC that cannot be stored cannot be welcomed.
PC AgentServer::_resolve(const core::Identity& identity) {
    try {
        return store_.resolve_or_create(identity.mac(), identity.hardware_id(),
                                        identity.hostname());
    } catch (const StoreWriteError& error) {
        const std::optional<PC> known = store_.get_pc_by_mac(identity.mac());
        if (!known)
            throw;
        qWarning("ZentavoHQ: PC %lld welcomed with its stored identity: %s",
                 static_cast<long long>(known->id), error.what());
        return *known;
    }
}

// The stored status only records the last event (presence is the connection table), so a
// file that refuses it must not cost an agent its connection.
void AgentServer::_store_status(std::int64_t pc_id, const std::string& status) {
    try {
        store_.set_pc_status(pc_id, status);
    } catch (const StoreWriteError& error) {
        qWarning("ZentavoHQ: status \"%s\" of PC %lld not stored: %s", status.c_str(),
                 static_cast<long long>(pc_id), error.what());
    }
}

core::Payload AgentServer::_welcome(const PC& pc) const {
    core::Payload config = core::Payload::object();
    for (const auto& [key, fallback] : WELCOME_CONFIG)
        config[key] = store_.get_setting(key, fallback);
    core::Payload welcome = core::Payload::object();
    welcome["pc_id"] = pc.id;
    welcome["pc_number"] = pc.pc_number ? core::Payload(*pc.pc_number) : core::Payload(nullptr);
    welcome["registered"] = pc.registered;
    welcome["config"] = std::move(config);
    return welcome;
}

// Clean-up of a connection that ends or stops speaking for its PC: the PC goes offline only
// when the table still holds this very connection, not a newer one that replaced it.
void AgentServer::_release(AgentConnection& connection) {
    if (!connection.registered())
        return;
    const auto found = connections_.find(connection.pc_id());
    if (found == connections_.end() || found->second != &connection)
        return;
    connections_.erase(found);
    if (on_presence)
        on_presence(connection.pc_id(), false);
    _store_status(connection.pc_id(), core::STATUS_OFFLINE);
}

} // namespace zentavo::hub
