#include "hub/web/connection_guard.h"

#include "hub/web/http_answer.h"

#include <QTcpSocket>
#include <algorithm>
#include <cstring>

namespace zentavo::web {

namespace {

// Time a refused or closing client gets to read its answer before the connection is cut.
constexpr int LINGER_MS = 2000;

// What the HTTP parser takes as a request line: a method, a target and "HTTP/" with a one-digit
// major and minor version, separated by spaces. It closes the connection on anything else without
// a word, so the guard answers such a line itself.
bool well_formed_request_line(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    QList<QByteArrayView> parts;
    for (qsizetype at = 0; at < line.size();) {
        const qsizetype space = line.indexOf(' ', at);
        const qsizetype end = space < 0 ? line.size() : space;
        if (end > at)
            parts.push_back(line.sliced(at, end - at));
        at = end + 1;
    }
    if (parts.size() != 3)
        return false;
    const auto is_token = [](QByteArrayView word) {
        return std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        });
    };
    const auto is_printable = [](QByteArrayView word) {
        return std::all_of(word.begin(), word.end(), [](char c) {
            return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
        });
    };
    const QByteArrayView version = parts[2];
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    return is_token(parts[0]) && is_printable(parts[1]) && version.size() == 8 &&
           version.startsWith("HTTP/") && is_digit(version[5]) && version[6] == '.' &&
           is_digit(version[7]);
}

} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const WebLimits& limits)
    : QObject(socket)
    , socket_(socket)
    , limits_(limits) {
    idle_.setSingleShot(true);
    idle_.setInterval(limits_.idle_timeout_ms);
    connect(&idle_, &QTimer::timeout, socket_, &QTcpSocket::abort);
    // Connected before the HTTP server takes the socket, so this runs ahead of its parser.
    connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::_read_ahead);
    idle_.start();
}

void ConnectionGuard::request_started() {
    idle_.stop();
    received_ = 0;
    head_.clear();
    head_complete_ = false;
    line_checked_ = false;
    // Bytes already behind this request belong to the next one, which then started unseen.
    at_request_start_ = socket_->bytesAvailable() == 0;
}

void ConnectionGuard::stream_started() {
    idle_.stop();
    streaming_ = true;
}

void ConnectionGuard::answer_sent() {
    if (!refused_)
        idle_.start();
}

void ConnectionGuard::refuse(int status, const QByteArray& reason) {
    if (refused_)
        return;
    refused_ = true;
    idle_.stop();
    HttpAnswer answer = HttpAnswer::plain(status);
    if (!reason.isEmpty())
        answer.body = QByteArray::number(status) + ": " + reason;
    answer.close = true;
    socket_->write(serialize(answer, false));
    socket_->readAll(); // what was sent with the refused request never reaches the parser
    socket_->disconnectFromHost();
    QTimer::singleShot(LINGER_MS, socket_, &QTcpSocket::abort);
}

void ConnectionGuard::_read_ahead() {
    if (refused_ || streaming_) {
        socket_->readAll();
        return;
    }
    const qint64 available = socket_->bytesAvailable();
    received_ += available;
    if (!head_complete_) {
        head_ += socket_->peek(available);
        _inspect_head();
        if (refused_)
            return;
    }
    if (received_ > limits_.max_head_bytes + limits_.max_body_bytes)
        refuse(413);
}

void ConnectionGuard::_inspect_head() {
    if (!line_checked_ && at_request_start_) {
        const qsizetype line_end = head_.indexOf('\n');
        if (line_end >= 0) {
            line_checked_ = true;
            if (!well_formed_request_line(QByteArrayView(head_).first(line_end))) {
                refuse(400, "the first line must be a method, a path and HTTP/1.1");
                return;
            }
        }
    }
    const qsizetype end = head_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head_.size() > limits_.max_head_bytes)
            refuse(431);
        return;
    }
    head_complete_ = true;
    if (end > limits_.max_head_bytes) {
        refuse(431);
        return;
    }
    bool expects_continue = false;
    for (const QByteArray& line : head_.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0 || length > limits_.max_body_bytes) {
                refuse(ok && length >= 0 ? 413 : 400);
                return;
            }
        } else if (name == "expect" && value.toLower() == "100-continue") {
            expects_continue = true;
        }
    }
    if (expects_continue)
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
}

} // namespace zentavo::web
