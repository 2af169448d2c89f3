#pragma once

#include <array>
#include <string>

// Values the hub and the agents must agree on.
namespace zentavo::core {

inline constexpr int PROTOCOL_VERSION = 1;
inline constexpr int UDP_DISCOVERY_PORT = 48010;
inline constexpr int TCP_PORT = 48011;
inline constexpr double HEARTBEAT_INTERVAL_S = 3.0;
inline constexpr int DEFAULT_RATE_PKR = 100;
inline constexpr int ROUNDING_STEP_PKR = 10;
inline constexpr std::array<int, 2> WARN_THRESHOLDS_MIN = {10, 5};

inline constexpr const char* MODE_RATE = "rate";
inline constexpr const char* MODE_PACKAGE = "package";
inline constexpr const char* MODE_PREPAID = "prepaid";

inline constexpr const char* STATUS_IDLE = "idle";
inline constexpr const char* STATUS_ACTIVE = "active";
inline constexpr const char* STATUS_WARNING = "warning";
inline constexpr const char* STATUS_LOCKED = "locked";
inline constexpr const char* STATUS_OFFLINE = "offline";

inline constexpr std::size_t ZONE_SECRET_LENGTH = 13;

// The zone secret in force: ZENTAVOHQ_ZONE_SECRET when set, else the build default.
// Throws std::runtime_error when the value is not 13 ASCII characters.
std::string zone_secret();

} // namespace zentavo::core
