#pragma once

#include "hub/web/web_limits.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace zentavo::web {

// Watches one web connection ahead of the HTTP parser (it sees each chunk first): refuses a
// request whose head or body passes the bounds with 413 or 431, and one whose first line the
// parser would drop without an answer with 400, and closes the connection; sends
// "100 Continue" to a client that waits for it, and closes a connection that completes no
// request within the idle time after its last answer. Lives as a child of its socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket* socket, const WebLimits& limits);

    // A whole request reached the application: the idle clock stops until its answer is out.
    void request_started();
    // The answer is written: the idle clock starts again.
    void answer_sent();
    // The answer is a live stream that stays open: no idle clock from now on, and whatever the
    // client sends is dropped unread, so that neither its bytes nor its silence end the stream.
    void stream_started();
    // Answered with a refusal and closing: later requests on the connection are ignored.
    bool refused() const { return refused_; }
    bool streaming() const { return streaming_; }
    // Writes the refusal for `status` (its body the reason, when one is given) and closes the
    // connection.
    void refuse(int status, const QByteArray& reason = {});

private:
    void _read_ahead();
    void _inspect_head();

    QTcpSocket* socket_;
    WebLimits limits_;
    QTimer idle_;
    qint64 received_ = 0; // bytes of the current request seen so far
    QByteArray head_;     // its head, until the blank line
    bool head_complete_ = false;
    bool line_checked_ = false;    // its request line has been looked at
    bool at_request_start_ = true; // head_ begins where the request does
    bool refused_ = false;
    bool streaming_ = false;
};

} // namespace zentavo::web
