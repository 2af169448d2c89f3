#pragma once

// A hub for tests: a real store file in a temporary folder, a real agent server on a loopback
// ephemeral port, a session engine on a clock the test sets, and agents that speak HELLO over
// loopback and collect every frame the hub writes to them.

#include "core/constants.h"
#include "core/protocol.h"
#include "hub/agents/agent_server.h"
#include "hub/sessions/session_engine.h"
#include "hub/store/database.h"
#include "support/temp_dir.h"

#include <QTcpSocket>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::testing {

inline constexpr int WAIT_MS = 5000;
// A fixed wall-clock start for tests: 14 November 2023, 22:13:20 UTC.
inline constexpr double T0 = 1'700'000'000.0;

class TestAgent {
public:
    TestAgent(int port, const std::string& mac) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = socket_.readAll();
            for (core::Message& message : buffer_.feed({bytes.constData(), size_t(bytes.size())}))
                frames_.push_back(std::move(message));
        });
        socket_.connectToHost("127.0.0.1", quint16(port));
        if (!socket_.waitForConnected(WAIT_MS))
            throw std::runtime_error("agent could not connect");
        send(core::HELLO, {{"protocol_version", core::PROTOCOL_VERSION},
                           {"zone_secret", core::zone_secret()},
                           {"mac", mac},
                           {"hardware_id", "hw-" + mac},
                           {"hostname", "host-" + mac}});
        const core::Message welcome = next_frame();
        if (welcome.type != core::WELCOME)
            throw std::runtime_error("agent got " + welcome.type + " instead of WELCOME");
        pc_id_ = welcome.payload.at("pc_id").get<std::int64_t>();
    }

    std::int64_t pc_id() const { return pc_id_; }

    void send(const char* type, const core::Payload& payload = core::Payload::object()) {
        socket_.write(QByteArray::fromStdString(core::encode(type, payload)));
        socket_.flush();
    }

    // The next frame the hub wrote, waiting for it; a frame of type "NONE" when none came.
    core::Message next_frame(int timeout_ms = WAIT_MS) {
        if (frames_.empty() && !QTest::qWaitFor([this] { return !frames_.empty(); }, timeout_ms))
            return {.type = "NONE"};
        core::Message message = frames_.front();
        frames_.pop_front();
        return message;
    }

    bool wait_disconnected() {
        return QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS);
    }

private:
    QTcpSocket socket_;
    core::FrameBuffer buffer_;
    std::deque<core::Message> frames_;
    std::int64_t pc_id_ = 0;
};

struct Hub {
    TempDir dir;
    hub::Database store{dir.file_std("zentavohq-hub.sqlite")};
    hub::AgentServer server{store, core::zone_secret(), "127.0.0.1", 0};
    double now = T0;
    hub::SessionEngine engine{store, server, [this] { return now; }};

    Hub() {
        server.start();
        server.on_message = [this](std::int64_t pc_id, const core::Message& message) {
            engine.handle_agent_message(pc_id, message);
        };
    }

    std::unique_ptr<TestAgent> connect(const std::string& mac) {
        auto agent = std::make_unique<TestAgent>(server.bound_port(), mac);
        // The server puts the PC in its table before it writes WELCOME.
        if (!server.connections().contains(agent->pc_id()))
            throw std::runtime_error("agent welcomed but not in the connection table");
        return agent;
    }

    // A registered PC whose agent is not connected.
    hub::PC offline_pc(const std::string& mac) {
        return store.resolve_or_create(mac, "hw-" + mac, "host-" + mac);
    }

    // The sources of a session's extensions in the order stored; the store itself offers no
    // listing of extensions, so they are read from the file.
    std::vector<std::string> extension_sources(std::int64_t session_id) const {
        SQLite::Database file(dir.file_std("zentavohq-hub.sqlite"), SQLite::OPEN_READONLY);
        SQLite::Statement rows(file,
                               "SELECT source FROM extensions WHERE session_id = ? ORDER BY id");
        rows.bind(1, session_id);
        std::vector<std::string> sources;
        while (rows.executeStep())
            sources.push_back(rows.getColumn(0).getString());
        return sources;
    }

    // Runs the event loop until the engine's queued background work has finished.
    void settle() {
        if (!QTest::qWaitFor([this] { return engine.running_tasks() == 0; }, WAIT_MS))
            throw std::runtime_error("background tasks did not finish");
    }
};

// One rounding setting that no bill can be made with, and the reason the hub gives for it.
struct BadRounding {
    std::string key;
    std::string value;
    std::string reason;
};
inline const std::vector<BadRounding> BAD_ROUNDING = {
    {"rounding_step", "abc", "invalid whole number: 'abc'"},
    {"rounding_step", "", "invalid whole number: ''"},
    {"rounding_step", "0", "rounding step must be positive, got 0"},
    {"rounding_step", "2.5", "invalid whole number: '2.5'"},
    {"rounding_mode", "half", "unknown rounding mode: 'half'"},
};

// The default rounding, with the one bad setting in place of its key.
inline void set_bad_rounding(hub::Database& store, const BadRounding& bad) {
    store.set_setting("rounding_step", "10");
    store.set_setting("rounding_mode", "nearest");
    store.set_setting(bad.key, bad.value);
}

// Sends a marker message after whatever the test did: when the marker is the agent's next frame,
// the hub wrote nothing before it.
inline ::testing::AssertionResult nothing_sent_before_marker(Hub& hub, TestAgent& agent) {
    if (!hub.engine.send_message(agent.pc_id(), "marker"))
        return ::testing::AssertionFailure() << "agent not connected";
    const core::Message frame = agent.next_frame();
    if (frame.type == core::MESSAGE && frame.payload.value("text", "") == "marker")
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "hub wrote " << frame.type << " " << frame.payload.dump();
}

} // namespace zentavo::testing
