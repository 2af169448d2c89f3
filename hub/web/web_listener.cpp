#include "hub/web/web_listener.h"

#include "core/platform.h"
#include "hub/web/connection_guard.h"

#include <QTcpSocket>

namespace zentavo::web {

namespace {

// After the system refused a connection for want of descriptors or memory, the next try.
constexpr int ACCEPT_RETRY_MS = 100;

} // namespace

WebListener::WebListener(const WebLimits& limits, QObject* parent)
    : QTcpServer(parent)
    , limits_(limits) {
    release_.setSingleShot(true);
    connect(&release_, &QTimer::timeout, this, &WebListener::_release_due);
    clock_.start();
    // QTcpServer stops accepting for good after such an error; the held refusals are what holds
    // descriptors that can be given back at once.
    connect(this, &QTcpServer::acceptError, this, [this] {
        _release_all();
        QTimer::singleShot(ACCEPT_RETRY_MS, this, &QTcpServer::resumeAccepting);
    });
}

WebListener::~WebListener() {
    _release_all();
}

void WebListener::incomingConnection(qintptr descriptor) {
    _take_turn();
    const std::string address = core::platform::socket_peer_address(descriptor);
    if (open_ >= limits_.max_connections ||
        per_address_[address] >= limits_.max_connections_per_address) {
        _turn_away(descriptor);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++open_;
    ++per_address_[address];
    connect(socket, &QObject::destroyed, this, [this, address] {
        --open_;
        if (--per_address_[address] <= 0)
            per_address_.erase(address);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new ConnectionGuard(socket, limits_);
    addPendingConnection(socket);
}

void WebListener::_take_turn() {
    if (accepted_this_turn_++ == 0)
        QTimer::singleShot(0, this, &WebListener::_next_turn);
    if (accepted_this_turn_ == limits_.accepts_per_turn) {
        // QTcpServer accepts until the system's queue is empty and stops early only when its
        // pending list is full: a bound of 0 ends this turn's accepting.
        pending_bound_ = maxPendingConnections();
        setMaxPendingConnections(0);
    }
}

void WebListener::_next_turn() {
    if (accepted_this_turn_ >= limits_.accepts_per_turn) {
        setMaxPendingConnections(pending_bound_);
        resumeAccepting();
    }
    accepted_this_turn_ = 0;
}

void WebListener::_turn_away(qintptr descriptor) {
    if (limits_.refusal_hold_ms <= 0 || int(held_.size()) >= limits_.max_held_refusals) {
        core::platform::reset_socket(descriptor);
        return;
    }
    held_.push_back({clock_.elapsed() + limits_.refusal_hold_ms, descriptor});
    if (!release_.isActive())
        release_.start(limits_.refusal_hold_ms);
}

void WebListener::_release_due() {
    const qint64 now = clock_.elapsed();
    while (!held_.empty() && held_.front().due_ms <= now) {
        core::platform::reset_socket(held_.front().descriptor);
        held_.pop_front();
    }
    if (!held_.empty())
        release_.start(int(held_.front().due_ms - now));
}

void WebListener::_release_all() {
    for (const HeldRefusal& held : held_)
        core::platform::reset_socket(held.descriptor);
    held_.clear();
    release_.stop();
}

} // namespace zentavo::web
