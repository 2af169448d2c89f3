/*
 * Builds one SimulatedPc per configured number and decides where they connect. start() takes one
 * of two paths: a given host is resolved and used at once, otherwise DISCOVER goes out over UDP
 * and is repeated by a timer until _read_discovery() accepts an answer from a hub of the same
 * zone. Both paths end in _connect_all(), which starts the clock that the final "all welcomed"
 * report reads. Everything runs from Qt's event loop, so nothing is received until the application
 * executes.
 */
#include "tools/agent_sim/agent_fleet.h"

#include "core/protocol.h"
#include "core/security.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <cstdio>
#include <utility>

namespace zentavo::agent_sim {

namespace {

constexpr int REDISCOVER_MS = 2000;

[[noreturn]] void fail(const QString& text) {
    std::fprintf(stderr, "zentavohq-agent-sim: %s\n", qPrintable(text));
    std::exit(2);
}

// Returns a literal address as it is, without a lookup. For a name it blocks until the lookup ends
// and takes the first IPv4 result, so a name with only IPv6 addresses ends the program through
// fail().
QHostAddress resolve(const QString& host) {
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    for (const QHostAddress& found : QHostInfo::fromName(host).addresses())
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return found;
    fail("cannot resolve " + host);
}

} // namespace

AgentFleet::AgentFleet(SimOptions options)
    : options_(std::move(options))
    , zone_secret_(core::zone_secret())
    , zone_id_(core::zone_id(zone_secret_)) {
    // The range is half open: first_pc 101 with 50 PCs gives the numbers 101 to 150. Each PC gets
    // the member options_, not the constructor's argument, because it keeps a reference and the
    // argument has been moved from.
    for (int index = options_.first_pc; index < options_.first_pc + options_.pcs; ++index) {
        auto* pc = new SimulatedPc(index, options_, zone_secret_, this);
        pc->on_first_welcome = [this] {
            // Each PC calls this at most once, however often it reconnects, so the counter reaches
            // options_.pcs exactly when the last PC gets its first WELCOME.
            if (++welcomed_ == options_.pcs)
                std::fprintf(stderr, "zentavohq-agent-sim: all %d PCs welcomed after %.3f s\n",
                             options_.pcs,
                             static_cast<double>(since_connect_.nsecsElapsed()) / 1e9);
        };
        pcs_.push_back(pc);
    }
    rediscover_.setInterval(REDISCOVER_MS);
    connect(&rediscover_, &QTimer::timeout, this, &AgentFleet::_discover);
    connect(&discovery_, &QUdpSocket::readyRead, this, &AgentFleet::_read_discovery);
}

void AgentFleet::start() {
    // Counts from here, so time spent on discovery is part of the duration; 2.5 s becomes 2500 ms.
    if (options_.duration_s > 0.0)
        QTimer::singleShot(static_cast<int>(options_.duration_s * 1000.0), qApp,
                           &QCoreApplication::quit);
    if (!options_.host.isEmpty()) {
        _connect_all(resolve(options_.host), static_cast<quint16>(options_.port));
        return;
    }
    // Port 0 lets the system choose a free port; the hub's answer comes back to it.
    if (!discovery_.bind(QHostAddress::AnyIPv4, 0))
        fail("cannot open a UDP socket: " + discovery_.errorString());
    // The first DISCOVER goes out now, since the timer fires only after a full interval. Answers
    // are read in the event loop, by which time the timer is active, as _read_discovery()
    // requires.
    _discover();
    rediscover_.start();
}

void AgentFleet::_discover() {
    const std::string frame = core::encode(core::DISCOVER);
    discovery_.writeDatagram(frame.data(), static_cast<qint64>(frame.size()),
                             resolve(options_.discover),
                             static_cast<quint16>(options_.discovery_port));
    if (options_.echo_sent)
        print_frame("discovery", '>', frame);
}

void AgentFleet::_read_discovery() {
    while (discovery_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = discovery_.receiveDatagram();
        const QByteArray data = datagram.data();
        core::Message answer;
        try {
            answer = core::decode(std::string_view(data.constData(), data.size()));
        } catch (const core::ValueError&) {
            // Any host can send to this port, so a datagram that does not decode is skipped and
            // the next one is read.
            continue;
        }
        print_frame("discovery", '<', core::encode(answer.type, answer.payload));
        const core::Payload& payload = answer.payload;
        // An active timer means that no hub has been chosen yet. The key is checked before it is
        // read, because indexing a const payload needs the key to exist.
        if (answer.type != core::HUB_HERE || !rediscover_.isActive() ||
            !payload.contains("tcp_port") || !payload["tcp_port"].is_number_integer())
            continue;
        const QString sender = datagram.senderAddress().toString();
        if (payload.value("zone_id", std::string()) != zone_id_) {
            std::fprintf(stderr, "zentavohq-agent-sim: ignoring the hub of another zone at %s\n",
                         qPrintable(sender));
            continue;
        }
        const int port = payload["tcp_port"].get<int>();
        std::fprintf(stderr, "zentavohq-agent-sim: found the hub at %s:%d\n", qPrintable(sender),
                     port);
        // The first matching hub wins: stopping the timer ends the search, and the return leaves
        // any further datagrams unread.
        rediscover_.stop();
        discovery_.close();
        _connect_all(datagram.senderAddress(), static_cast<quint16>(port));
        return;
    }
}

void AgentFleet::_connect_all(const QHostAddress& host, quint16 port) {
    since_connect_.start();
    for (SimulatedPc* pc : pcs_)
        pc->connect_to(host, port);
}

} // namespace zentavo::agent_sim
