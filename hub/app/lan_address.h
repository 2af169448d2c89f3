#pragma once

#include <QHostAddress>
#include <QString>

namespace zentavo::app {

// The local address of the route toward `target`, as dotted text; "127.0.0.1" when there is no
// route. A datagram socket's connect only picks the route: nothing is sent.
QString lan_address_toward(const QHostAddress& target);

// The machine's LAN address: the local address of the route toward the internet.
QString lan_ip();

// The address a phone reaches a hub bound to `host` at: the host itself when it names one
// address, the LAN address when it listens on all of them.
QString reachable_address(const QString& host);

} // namespace zentavo::app
