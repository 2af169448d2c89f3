#pragma once

#include <QString>
#include <optional>
#include <string>

// The hub's settings from the environment, read alike by the console, the service and the plain
// headless hub.
namespace zentavo::hub {

// An environment variable's text through Qt, which decodes it right on Windows too; none when it
// is unset or empty.
std::optional<QString> environment_text(const char* name);

// A port number from the environment variable `name`; none when it is unset or empty. Throws
// std::runtime_error naming the variable when it holds anything but 0 to 65535.
std::optional<int> port_from_environment(const char* name);

// The bind address of agents, discovery and web: ZENTAVOHQ_HUB_HOST, else all interfaces.
std::string host_from_environment();

} // namespace zentavo::hub
