#include "hub/agents/discovery.h"

#include "core/protocol.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <stdexcept>
#include <utility>

namespace zentavo::hub {

DiscoveryResponder::DiscoveryResponder(QUdpSocket* socket, int tcp_port, std::string zone_id)
    : socket_(socket)
    , tcp_port_(tcp_port)
    , zone_id_(std::move(zone_id)) {
    socket_->setParent(this);
    connect(socket_, &QUdpSocket::readyRead, this, &DiscoveryResponder::_answer);
}

DiscoveryResponder::~DiscoveryResponder() = default;

int DiscoveryResponder::bound_port() const {
    return socket_->state() == QAbstractSocket::BoundState ? socket_->localPort() : 0;
}

void DiscoveryResponder::close() {
    socket_->close();
}

void DiscoveryResponder::_answer() {
    while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_->receiveDatagram();
        const QByteArray data = datagram.data();
        try {
            // A datagram holds exactly one frame; its trailing line feed is only whitespace.
            if (core::decode(std::string_view(data.constData(), data.size())).type !=
                core::DISCOVER)
                continue;
        } catch (const core::ValueError&) {
            continue;
        }
        core::Payload announcement = core::Payload::object();
        announcement["tcp_port"] = tcp_port_;
        announcement["zone_id"] = zone_id_;
        const std::string frame = core::encode(core::HUB_HERE, announcement);
        socket_->writeDatagram(frame.data(), static_cast<qint64>(frame.size()),
                               datagram.senderAddress(), datagram.senderPort());
    }
}

std::unique_ptr<DiscoveryResponder> start_discovery(int tcp_port, const std::string& zone_id,
                                                    const std::string& host, int port) {
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host)))
        throw std::runtime_error("not an IP address: " + host);
    auto socket = std::make_unique<QUdpSocket>();
    // Qt permits broadcast on every UDP socket it creates. The bind is exclusive: a second hub
    // on the same machine must fail here instead of sharing the port.
    if (!socket->bind(address, static_cast<quint16>(port), QAbstractSocket::DontShareAddress))
        throw std::runtime_error(socket->errorString().toStdString());
    return std::make_unique<DiscoveryResponder>(socket.release(), tcp_port, zone_id);
}

} // namespace zentavo::hub
