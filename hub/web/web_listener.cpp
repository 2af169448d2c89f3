#include "hub/web/web_listener.h"

#include "hub/web/connection_guard.h"

#include <QTcpSocket>

namespace zentavo::web {

WebListener::WebListener(const WebLimits& limits, QObject* parent)
    : QTcpServer(parent)
    , limits_(limits) {}

void WebListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    if (open_ >= limits_.max_connections ||
        per_address_.value(address) >= limits_.max_connections_per_address) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    ++per_address_[address];
    connect(socket, &QObject::destroyed, this, [this, address] {
        --open_;
        if (--per_address_[address] <= 0)
            per_address_.remove(address);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new ConnectionGuard(socket, limits_);
    addPendingConnection(socket);
}

} // namespace zentavo::web
