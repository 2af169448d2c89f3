#pragma once

#include "hub/web/web_limits.h"

#include <QHash>
#include <QString>
#include <QTcpServer>

namespace zentavo::web {

// The web companion's listening socket. Every accepted connection gets its ConnectionGuard
// before the HTTP server sees it; connections beyond the bounds (in all, or from one address)
// are closed at once.
class WebListener : public QTcpServer {
    Q_OBJECT
public:
    explicit WebListener(const WebLimits& limits, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    WebLimits limits_;
    int open_ = 0;
    QHash<QString, int> per_address_;
};

} // namespace zentavo::web
