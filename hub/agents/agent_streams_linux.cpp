#include "hub/agents/agent_stream.h"
#include "hub/agents/epoll_agent_stream.h"
#include "hub/agents/qt_agent_stream.h"

#include <QtGlobal>

namespace zentavo::hub {

std::unique_ptr<AgentStreams> make_agent_streams() {
    if (qEnvironmentVariable("ZENTAVOHQ_AGENT_SOCKETS") == QLatin1String("qt"))
        return std::make_unique<QtAgentStreams>();
    return std::make_unique<EpollAgentStreams>();
}

} // namespace zentavo::hub
