#include "hub/agents/epoll_agent_stream.h"

#include <QHostAddress>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentavo::hub {

namespace {

// Events taken from the set per wake; more wait for the next wake of the loop.
constexpr int EVENTS_PER_WAKE = 256;
// Once input has come, the set is read again after this long instead of at the next socket's
// readiness, for as long as each read finds something. Agents heartbeating on their own clocks
// would otherwise wake the loop for nearly every heartbeat (300 times a second at 1000 agents),
// and a wake costs more than the heartbeat it handles. A message waits at most this long.
constexpr int BATCH_MS = 20;
constexpr std::size_t RECEIVE_BYTES = 16384;
// A peer that floods its socket yields to the others after this many full reads in one wake.
constexpr int RECEIVES_PER_WAKE = 16;
constexpr std::uint32_t PEER_GONE = EPOLLRDHUP | EPOLLHUP | EPOLLERR;

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

QString peer_address_of(int descriptor) {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QStringLiteral("an unknown address");
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address)).toString();
}

} // namespace

EpollAgentStream::EpollAgentStream(EpollAgentStreams& streams, int descriptor, std::uint64_t key)
    : streams_(streams)
    , descriptor_(descriptor)
    , key_(key)
    , peer_address_(peer_address_of(descriptor)) {}

EpollAgentStream::~EpollAgentStream() {
    if (finished())
        return;
    streams_._forget(descriptor_, key_);
    ::close(descriptor_);
}

QByteArray EpollAgentStream::read(qint64 max) {
    QByteArray chunk = input_.left(max);
    input_.remove(0, chunk.size());
    return chunk;
}

bool EpollAgentStream::write(const char* data, qint64 size) {
    if (finished() || closing_ || error_ != 0)
        return false;
    qint64 sent = 0;
    if (output_.empty()) {
        const ssize_t result =
            ::send(descriptor_, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno; // the end itself comes with the socket's next event
            return false;
        }
        sent = result < 0 ? 0 : result;
    }
    if (sent < size) {
        output_.append(data + sent, static_cast<std::size_t>(size - sent));
        _watch();
    }
    return true;
}

QString EpollAgentStream::error_text() const {
    if (error_ != 0)
        return QString::fromLocal8Bit(std::strerror(error_));
    return QStringLiteral("the connection is closed");
}

void EpollAgentStream::close_when_sent() {
    if (finished() || closing_)
        return;
    closing_ = true;
    if (output_.empty())
        _end();
    else
        _watch();
}

void EpollAgentStream::_ready(std::uint32_t events) {
    if ((events & EPOLLOUT) && !_flush()) {
        _end();
        return;
    }
    if (finished() || closing_) {
        if (events & PEER_GONE)
            _end(); // nobody is left to take the rest of the output
        return;
    }
    if (!(events & (EPOLLIN | PEER_GONE)))
        return;
    const bool open = _receive(events & PEER_GONE);
    if (!input_.isEmpty() && on_input)
        on_input();
    if (!open)
        _end();
}

// Reads what the socket holds; false at the end of the stream or on an error.
bool EpollAgentStream::_receive(bool peer_gone) {
    char buffer[RECEIVE_BYTES];
    for (int reads = 0; reads < RECEIVES_PER_WAKE; ++reads) {
        const ssize_t result = ::recv(descriptor_, buffer, sizeof buffer, 0);
        if (result > 0) {
            input_.append(buffer, result);
            // A short read has emptied the socket; when the peer has gone, read on to its end.
            if (static_cast<std::size_t>(result) < sizeof buffer && !peer_gone)
                return true;
        } else if (result == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return true;
        } else if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
    return true;
}

bool EpollAgentStream::_flush() {
    while (!output_.empty()) {
        const ssize_t result =
            ::send(descriptor_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            output_.erase(0, static_cast<std::size_t>(result));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else if (errno != EINTR) {
            error_ = errno;
            return false;
        }
    }
    if (closing_ && output_.empty()) {
        _end();
        return true;
    }
    _watch();
    return true;
}

// Asks the set for input while open and for room to write while output waits. When the set
// refuses, the socket is shut down: the set still reports its hang-up, and the stream ends there.
void EpollAgentStream::_watch() {
    const std::uint32_t wanted =
        (closing_ ? 0u : EPOLLIN | EPOLLRDHUP) | (output_.empty() ? 0u : EPOLLOUT);
    if (finished() || wanted == watched_)
        return;
    if (!streams_._watch(descriptor_, key_, wanted, false)) {
        error_ = errno;
        ::shutdown(descriptor_, SHUT_RDWR);
        return;
    }
    watched_ = wanted;
}

void EpollAgentStream::_end() {
    if (finished())
        return;
    streams_._forget(descriptor_, key_);
    ::close(descriptor_);
    descriptor_ = -1;
    if (on_ended)
        on_ended();
}

EpollAgentStreams::EpollAgentStreams()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0)
        throw std::runtime_error(system_error("cannot make an epoll set"));
    notifier_ = std::make_unique<QSocketNotifier>(epoll_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { _woken(); });
    batch_.setSingleShot(true);
    batch_.setInterval(BATCH_MS);
    QObject::connect(&batch_, &QTimer::timeout, [this] { _batch_due(); });
}

EpollAgentStreams::~EpollAgentStreams() {
    notifier_.reset();
    ::close(epoll_);
}

std::unique_ptr<AgentStream> EpollAgentStreams::adopt(qintptr descriptor) {
    const int socket = static_cast<int>(descriptor);
    const std::uint64_t key = next_key_++;
    auto stream = std::make_unique<EpollAgentStream>(*this, socket, key);
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::runtime_error(system_error("cannot make an agent socket non-blocking"));
    if (!_watch(socket, key, EPOLLIN | EPOLLRDHUP, true))
        throw std::runtime_error(system_error("cannot watch an agent socket"));
    stream->watched_ = EPOLLIN | EPOLLRDHUP;
    streams_[key] = stream.get();
    return stream;
}

bool EpollAgentStreams::_watch(int descriptor, std::uint64_t key, std::uint32_t events,
                               bool first) {
    epoll_event event = {};
    event.events = events;
    event.data.u64 = key;
    return epoll_ctl(epoll_, first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, descriptor, &event) == 0;
}

void EpollAgentStreams::_forget(int descriptor, std::uint64_t key) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
    streams_.erase(key);
}

// Handles what the set holds now; returns the number of events.
int EpollAgentStreams::_dispatch() {
    epoll_event events[EVENTS_PER_WAKE];
    const int count = epoll_wait(epoll_, events, EVENTS_PER_WAKE, 0);
    for (int index = 0; index < count; ++index) {
        const auto found = streams_.find(events[index].data.u64);
        if (found != streams_.end())
            found->second->_ready(events[index].events);
    }
    return count;
}

// The first input after a quiet spell is handled at once; what follows waits for the batch.
void EpollAgentStreams::_woken() {
    _dispatch();
    notifier_->setEnabled(false);
    batch_.start();
}

void EpollAgentStreams::_batch_due() {
    if (_dispatch() > 0)
        batch_.start();
    else
        notifier_->setEnabled(true);
}

} // namespace zentavo::hub
