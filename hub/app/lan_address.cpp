/*
 * Finds the address to show for the hub by asking the system which local address a route would
 * use.
 */
#include "hub/app/lan_address.h"

#include <QUdpSocket>

namespace zentavo::app {

QString lan_address_toward(const QHostAddress& target) {
    QUdpSocket socket;
    socket.connectToHost(target, 80);
    QString address = QStringLiteral("127.0.0.1");
    if (socket.waitForConnected(1000)) {
        const QHostAddress local = socket.localAddress();
        // A local address that is not IPv4 leaves the loopback text in place.
        if (local.protocol() == QAbstractSocket::IPv4Protocol && !local.isNull())
            address = local.toString();
    }
    socket.close();
    return address;
}

QString lan_ip() {
    return lan_address_toward(QHostAddress(QStringLiteral("8.8.8.8")));
}

QString reachable_address(const QString& host) {
    const QHostAddress bound(host);
    // A host name is no IP address, so it parses as null here.
    if (bound.isNull() || bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6 ||
        bound == QHostAddress::Any)
        return lan_ip();
    return bound.toString();
}

} // namespace zentavo::app
