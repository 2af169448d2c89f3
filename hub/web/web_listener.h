#pragma once

#include "hub/web/web_limits.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <string>
#include <unordered_map>

namespace zentavo::web {

// The web companion's listening socket. Every accepted connection gets its ConnectionGuard
// before the HTTP server sees it. Connections beyond the bounds (in all, or from one address)
// are turned away before any socket object is made for them: held unread for a moment, then
// reset, so that a client which reconnects the instant it is refused does not keep the system's
// queue full in front of everyone else. One loop turn takes in at most `accepts_per_turn`
// connections, so such a client cannot hold the event loop in the accept loop either.
class WebListener : public QTcpServer {
    Q_OBJECT
public:
    explicit WebListener(const WebLimits& limits, QObject* parent = nullptr);
    ~WebListener() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct HeldRefusal {
        qint64 due_ms; // on clock_
        qintptr descriptor;
    };

    // Counts one connection against this loop turn's share; the turn's last one stops the
    // accepting until the next turn.
    void _take_turn();
    void _next_turn();
    void _turn_away(qintptr descriptor);
    void _release_due();
    void _release_all();

    WebLimits limits_;
    int open_ = 0;
    std::unordered_map<std::string, int> per_address_;
    int accepted_this_turn_ = 0;
    int pending_bound_ = 0;        // QTcpServer's own bound, while this turn's accepting is stopped
    std::deque<HeldRefusal> held_; // in the order they are due
    QTimer release_;
    QElapsedTimer clock_;
};

} // namespace zentavo::web
