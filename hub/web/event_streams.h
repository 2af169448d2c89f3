#pragma once

#include "hub/web/tile_changes.h"
#include "hub/web/turn_cache.h"
#include "hub/web/web_limits.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QTcpSocket;

namespace zentavo::viewmodel {
class DashboardModel;
struct TileState;
} // namespace zentavo::viewmodel

namespace zentavo::web {

// The open GET /api/events streams: each gets the whole state when it opens, then the tiles
// that changed, a whole state again when PCs come, go or move, and a sign of life when it was
// quiet. One comparison serves every stream: the tiles are built once per check against one
// record of what was last sent, so more phones cost only their socket writes. Writes never
// wait; a stream whose phone stopped reading is cut at the unsent bound, and one whose login
// no longer holds is ended at the next check.
class EventStreams : public QObject {
    Q_OBJECT
public:
    // `login_key` gives the key that valid login tokens are signed with now; `now` the hub's
    // clock in seconds since the epoch, `token_now` the one login tokens are dated by.
    EventStreams(const WebLimits& limits, const viewmodel::DashboardModel& model,
                 std::function<std::string()> login_key, std::function<double()> now,
                 std::function<double()> token_now);

    // Whether one more stream may open under this login token.
    bool has_room(const std::string& token) const;
    // Writes the stream's answer head and the whole state, and keeps the socket up to date from
    // then on. Throws what the store throws, before anything is written.
    void open(QTcpSocket* socket, const std::string& token);
    // Sends every stream what changed since the last check; nothing when none is open.
    void check();
    int open_count() const { return int(streams_.size()); }

private:
    struct Stream {
        QPointer<QTcpSocket> socket;
        const QObject* identity; // the socket's address, still comparable once it is gone
        std::string token;
        QElapsedTimer quiet; // since the last write
    };

    // Sends every stream the tiles that changed since sent_, or the whole state when the list's
    // PCs or their order changed.
    void _compare(const std::vector<viewmodel::TileState>& tiles, const std::string& currency);
    void _end_expired_logins();
    void _send_alive();
    void _send_to_all(const QByteArray& bytes);
    // A stream whose earlier writes still wait unsent beyond the bound is cut instead.
    void _write(QTcpSocket* socket, const QByteArray& bytes);
    void _close(QTcpSocket* socket, bool at_once);
    void _forget(const QObject* socket);
    Stream* _find(const QObject* socket);

    WebLimits limits_;
    const viewmodel::DashboardModel& model_;
    std::function<std::string()> login_key_;
    std::function<double()> now_;
    std::function<double()> token_now_;
    std::vector<Stream> streams_;
    std::vector<TileReading> sent_; // what every stream was last sent, in the list's order
    // The state event for streams that open in one loop turn (phones reconnecting together
    // after the hub or the network came back), built once for all of them.
    TurnCache opening_state_;
    QTimer timer_;
};

// One event as the stream writes it: "event: <name>\ndata: <data>\n\n".
QByteArray stream_event(const char* name, const std::string& data);

// The head of the stream's answer: 200, text/event-stream, no length, the security headers.
QByteArray stream_head();

} // namespace zentavo::web
