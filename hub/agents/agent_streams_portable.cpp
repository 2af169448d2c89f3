#include "hub/agents/agent_stream.h"
#include "hub/agents/qt_agent_stream.h"

namespace zentavo::hub {

// Qt's dispatchers outside Linux wait on socket events without polling every socket.
std::unique_ptr<AgentStreams> make_agent_streams() {
    return std::make_unique<QtAgentStreams>();
}

} // namespace zentavo::hub
