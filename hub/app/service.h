#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zentavo::app {

// How the windowless hub starts. A port that is not given is the protocol's default; 0 asks the
// system for a free one.
struct ServiceOptions {
    std::filesystem::path data_dir;
    std::string host = "0.0.0.0"; // agent server, discovery and web companion
    std::optional<int> tcp_port = std::nullopt;
    std::optional<int> udp_port = std::nullopt;
    // Milliseconds after the start before the update check's notice (the console's
    // SILENT_CHECK_DELAY_MS in a real run); none leaves it out.
    std::optional<int> update_check_delay_ms = std::nullopt;
    // A database found empty or damaged is replaced by its latest good backup instead of
    // stopping the start.
    bool restore_latest_backup = false;
};

// What a second copy on the same data folder says before it ends.
std::string already_running_text(const std::filesystem::path& data_dir);

// The hub without a window, from the same boot and tick as the console: the store in
// `data_dir`, the agent server, discovery, the engine, the web companion and the update check's
// notice. Prints where it keeps its data, where agents and phones reach it and, on the first
// start, the web login's generated password, each once on standard output; logs one line per
// event on standard error. Runs until SIGINT or SIGTERM (or a stop from a service manager), then
// closes everything and returns 0. A database found empty or damaged stops the start with the
// latest good backup named and the flag that restores it. A start that fails, or finds another copy
// running on the data folder, prints one line on standard error and returns 1. Needs a
// QCoreApplication.
int run_service(const ServiceOptions& options);

} // namespace zentavo::app
