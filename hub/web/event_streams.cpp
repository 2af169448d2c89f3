/*
 * Keeps the browsers' dashboards current by writing server-sent events straight onto sockets that
 * stay open. open registers a socket and sends it the answer head and the whole state; from then
 * on the timer drives check, which ends expired logins, sends what changed and adds signs of life.
 * All streams share the one record in sent_, so a change is found once and written to each. Every
 * write goes through _write, which may cut a stream and so shrink streams_; the loops that write
 * therefore walk a copy.
 */
#include "hub/web/event_streams.h"

#include "core/formatting.h"
#include "hub/viewmodel/model.h"
#include "hub/web/api.h"
#include "hub/web/auth.h"
#include "hub/web/http_answer.h"

#include <QTcpSocket>
#include <algorithm>
#include <cmath>
#include <exception>

namespace zentavo::web {

namespace {

// How long the browser waits before it reconnects a stream that broke.
constexpr const char* RETRY = "retry: 2000\n\n";

// The four-iterator std::equal compares the lengths too, so a PC that came, went or moved makes
// this false, and so does an empty record against a list with any PC.
bool same_pcs(const std::vector<TileReading>& a, const std::vector<TileReading>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TileReading& x, const TileReading& y) {
                          return x.steady.pc_id == y.steady.pc_id;
                      });
}

} // namespace

// data must stay on one line: in the event-stream format a line break ends the field, and the
// blank line at the end is what makes the browser deliver the event.
QByteArray stream_event(const char* name, const std::string& data) {
    QByteArray out;
    out.reserve(16 + qsizetype(data.size()));
    out += "event: ";
    out += name;
    out += "\ndata: ";
    out += QByteArrayView(data.data(), qsizetype(data.size()));
    out += "\n\n";
    return out;
}

// With no length given, the body lasts until the connection closes, so events can follow for as
// long as the stream is open. The blank line at the end closes the headers, and open appends the
// first events directly.
QByteArray stream_head() {
    QByteArray out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store";
    out += "\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY";
    out += "\r\nContent-Security-Policy: ";
    out += CONTENT_SECURITY_POLICY;
    out += "\r\n\r\n";
    return out;
}

EventStreams::EventStreams(const WebLimits& limits, const viewmodel::DashboardModel& model,
                           std::function<std::string()> login_key, std::function<double()> now,
                           std::function<double()> token_now)
    : limits_(limits)
    , model_(model)
    , login_key_(std::move(login_key))
    , now_(std::move(now))
    , token_now_(std::move(token_now)) {
    timer_.setInterval(limits_.stream_check_ms);
    connect(&timer_, &QTimer::timeout, this, &EventStreams::check);
}

bool EventStreams::has_room(const std::string& token) const {
    if (open_count() >= limits_.max_streams)
        return false;
    const auto same_login =
        std::count_if(streams_.begin(), streams_.end(),
                      [&](const Stream& stream) { return stream.token == token; });
    return same_login < limits_.max_streams_per_login;
}

namespace {

std::vector<TileReading> read_tiles(const std::vector<viewmodel::TileState>& tiles,
                                    const std::string& currency, double now) {
    // readings[i] belongs to tiles[i], which _compare relies on, and all of them share one moment.
    std::vector<TileReading> readings;
    readings.reserve(tiles.size());
    for (const viewmodel::TileState& tile : tiles)
        readings.push_back(read_tile(tile, currency, now));
    return readings;
}

// The whole list as GET /api/state sends it, as one event.
QByteArray state_event(const std::vector<viewmodel::TileState>& tiles,
                       const std::string& currency) {
    std::string state = "[";
    for (const viewmodel::TileState& tile : tiles) {
        if (state.size() > 1)
            state += ',';
        state += tile_json(tile, currency);
    }
    return stream_event("state", state + "]");
}

} // namespace

void EventStreams::open(QTcpSocket* socket, const std::string& token) {
    // Built before the socket joins streams_: if the store throws, nothing has been registered,
    // and the changes that _compare sends go to the older streams alone, not ahead of the new
    // one's head.
    const QByteArray state = opening_state_.get([this] {
        const std::vector<viewmodel::TileState> tiles = model_.tile_states();
        const std::string& currency = core::current_symbol();
        // The streams already open get what changed first, so that from here on all of them,
        // the new one too, stand on the same record of what was sent.
        _compare(tiles, currency);
        return state_event(tiles, currency);
    });
    streams_.push_back({socket, socket, token, {}});
    streams_.back().quiet.start();
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _forget(socket); });
    // Both signals can come for one socket; the second finds no entry and changes nothing.
    connect(socket, &QObject::destroyed, this, [this, socket] { _forget(socket); });
    if (!timer_.isActive())
        timer_.start();
    _write(socket, stream_head() + RETRY + state);
}

void EventStreams::check() {
    opening_state_.clear(); // a stream opened after this check starts from what it sends
    if (streams_.empty())
        return;
    // Comes before the comparison, so that a login found expired gets no further tiles.
    _end_expired_logins();
    try {
        const std::vector<viewmodel::TileState> tiles = model_.tile_states();
        _compare(tiles, core::current_symbol());
    } catch (const std::exception&) {
        // The store could not be read this time; the next check tries again, and meanwhile the
        // signs of life tell the pages that the hub still runs.
    }
    // Comes last, because tiles just written restart a stream's quiet time and make a sign of life
    // needless.
    _send_alive();
}

void EventStreams::_compare(const std::vector<viewmodel::TileState>& tiles,
                            const std::string& currency) {
    std::vector<TileReading> readings = read_tiles(tiles, currency, now_());
    if (!same_pcs(readings, sent_)) {
        if (!streams_.empty())
            _send_to_all(state_event(tiles, currency));
        sent_ = std::move(readings);
        return;
    }
    // Gathered and written after the loop: a write can cut the last stream, and _forget would then
    // clear sent_ while the loop still indexes it.
    QByteArray changes;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (!worth_sending(sent_[i], readings[i]))
            continue;
        changes += stream_event("pc", tile_json(tiles[i], currency));
        // Replaced only when the tile is sent, so small moves add up against what the pages hold:
        // three moves of 4 thousandths, each under the step of 10, count as 12 at the third check.
        sent_[i] = std::move(readings[i]);
    }
    if (!changes.isEmpty())
        _send_to_all(changes);
}

void EventStreams::_end_expired_logins() {
    std::string key;
    try {
        key = login_key_();
    } catch (const std::exception&) {
        return; // the password hash could not be read: judge the logins at the next check
    }
    const double now = token_now_();
    // Collected first, since _close erases from streams_, which the loop is walking.
    std::vector<QTcpSocket*> expired;
    for (const Stream& stream : streams_)
        if (stream.socket && !verify_token(key, stream.token, now))
            expired.push_back(stream.socket);
    for (QTcpSocket* socket : expired)
        _close(socket, false);
}

void EventStreams::_send_alive() {
    std::vector<QPointer<QTcpSocket>> quiet;
    for (const Stream& stream : streams_)
        if (stream.quiet.hasExpired(limits_.stream_alive_ms))
            quiet.push_back(stream.socket);
    if (quiet.empty())
        return;
    const auto seconds = static_cast<std::int64_t>(std::floor(now_()));
    const QByteArray alive = stream_event("alive", "{\"now\":" + std::to_string(seconds) + "}");
    for (const QPointer<QTcpSocket>& socket : quiet)
        if (socket)
            _write(socket, alive);
}

void EventStreams::_send_to_all(const QByteArray& bytes) {
    std::vector<QPointer<QTcpSocket>> sockets;
    for (const Stream& stream : streams_)
        sockets.push_back(stream.socket);
    for (const QPointer<QTcpSocket>& socket : sockets)
        if (socket)
            _write(socket, bytes);
}

void EventStreams::_write(QTcpSocket* socket, const QByteArray& bytes) {
    Stream* stream = _find(socket);
    if (!stream)
        return;
    // Judged before this write, so that one large state (a zone of a thousand PCs) never counts
    // against a phone that reads.
    if (socket->bytesToWrite() > limits_.stream_unsent_bytes) {
        // This erases the entry, so the stream pointer must not be used afterwards.
        _close(socket, true);
        return;
    }
    socket->write(bytes);
    stream->quiet.restart();
}

void EventStreams::_close(QTcpSocket* socket, bool at_once) {
    // Forgotten first, so that the disconnected signal abort raises on the spot finds no entry
    // left.
    _forget(socket);
    socket->disconnect(this);
    if (at_once)
        socket->abort(); // its phone reads nothing: what waits unsent would never leave
    else
        socket->disconnectFromHost();
}

void EventStreams::_forget(const QObject* socket) {
    const auto gone = std::remove_if(streams_.begin(), streams_.end(), [&](const Stream& stream) {
        return stream.identity == socket;
    });
    streams_.erase(gone, streams_.end());
    if (streams_.empty()) {
        timer_.stop();
        // With the record gone, the next comparison of a list with any PC sees a different list
        // and records it whole.
        sent_.clear();
    }
}

EventStreams::Stream* EventStreams::_find(const QObject* socket) {
    const auto found = std::find_if(streams_.begin(), streams_.end(), [&](const Stream& stream) {
        return stream.identity == socket;
    });
    // The pointer holds only until streams_ next grows or shrinks.
    return found == streams_.end() ? nullptr : &*found;
}

} // namespace zentavo::web
