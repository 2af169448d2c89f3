#pragma once

#include "hub/agents/agent_stream.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace zentavo::hub {

class EpollAgentStreams;

// An agent stream on a raw non-blocking socket that EpollAgentStreams watches. Writes go to the
// socket at once; what it cannot take waits in memory until it can.
class EpollAgentStream : public AgentStream {
public:
    EpollAgentStream(EpollAgentStreams& streams, int descriptor, std::uint64_t key);
    ~EpollAgentStream() override;

    QByteArray read(qint64 max) override;
    bool write(const char* data, qint64 size) override;
    QString error_text() const override;
    void close_when_sent() override;
    bool finished() const override { return descriptor_ < 0; }
    QString peer_address() const override { return peer_address_; }

private:
    friend class EpollAgentStreams;
    void _ready(std::uint32_t events);
    bool _receive(bool peer_gone);
    bool _flush();
    void _watch();
    void _end();

    EpollAgentStreams& streams_;
    int descriptor_;
    std::uint64_t key_;
    QString peer_address_;
    QByteArray input_;
    std::string output_;
    int error_ = 0;
    bool closing_ = false;
    std::uint32_t watched_ = 0;
};

// Every agent socket of one server in one epoll set, which the event loop watches as a single
// descriptor. A wake then costs the sockets that are ready, not the number of sockets: Qt's own
// sockets add one descriptor each to the poll() of every wake, which at a thousand agents
// heartbeating on their own clocks is most of the hub's CPU. While input keeps coming, the set
// is read in batches (see BATCH_MS in the source) rather than at every socket's readiness.
class EpollAgentStreams : public AgentStreams {
public:
    // Throws std::runtime_error when the system cannot make an epoll set.
    EpollAgentStreams();
    ~EpollAgentStreams() override;

    std::unique_ptr<AgentStream> adopt(qintptr descriptor) override;

private:
    friend class EpollAgentStream;
    bool _watch(int descriptor, std::uint64_t key, std::uint32_t events, bool first);
    void _forget(int descriptor, std::uint64_t key);
    int _dispatch();
    void _woken();
    void _batch_due();

    int epoll_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer batch_;
    std::uint64_t next_key_ = 1;
    // By key rather than by pointer: a stream that one event deletes may still have a later
    // event in the same batch.
    std::unordered_map<std::uint64_t, EpollAgentStream*> streams_;
};

} // namespace zentavo::hub
