#pragma once

#include "hub/agents/agent_stream.h"

#include <QTcpSocket>

namespace zentavo::hub {

// An agent stream over a QTcpSocket: works on every system Qt supports, but on Linux each socket
// adds a descriptor that Qt's dispatcher polls at every wake of the event loop.
class QtAgentStream : public AgentStream {
public:
    explicit QtAgentStream(qintptr descriptor);
    ~QtAgentStream() override;

    QByteArray read(qint64 max) override;
    bool write(const char* data, qint64 size) override;
    QString error_text() const override;
    void close_when_sent() override;
    bool finished() const override;
    QString peer_address() const override;

private:
    QTcpSocket socket_;
    bool ended_ = false;
};

class QtAgentStreams : public AgentStreams {
public:
    std::unique_ptr<AgentStream> adopt(qintptr descriptor) override;
};

} // namespace zentavo::hub
