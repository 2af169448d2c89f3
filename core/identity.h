#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The network identity an agent sends in HELLO; the hub keys PCs on mac.
namespace zentavo::core {

class Identity {
public:
    Identity(std::string mac, std::string hardware_id, std::string hostname);

    // The identity of this machine.
    static Identity collect();

    // Builds the record from a map with the text members "mac", "hardware_id" and "hostname",
    // taken as they are. Throws ValueError "identity missing '<member>'" for an absent member
    // and "identity member '<member>' must be text" for a value that is not text.
    static Identity from_dict(const nlohmann::ordered_json& map);

    // {"mac":...,"hardware_id":...,"hostname":...}, the identity members of HELLO.
    nlohmann::ordered_json to_dict() const;

    const std::string& mac() const { return mac_; }
    const std::string& hardware_id() const { return hardware_id_; }
    const std::string& hostname() const { return hostname_; }

    bool operator==(const Identity&) const = default;

private:
    std::string mac_;
    std::string hardware_id_;
    std::string hostname_;
};

// The first universally administered address of the candidates, else the first one.
std::optional<std::uint64_t> preferred_address(const std::vector<std::uint64_t>& candidates);

// A 48-bit hardware address as "00:1A:2B:3C:4D:5E".
std::string format_mac(std::uint64_t address);

// This machine's hardware address, preferring a universally administered one. Without a
// readable address, a random multicast address drawn once per process.
std::string get_mac();

// The host name as the system reports it.
std::string get_hostname();

// First 16 hex digits of SHA-256 over "<mac>|<system>|<architecture>|<hostname>", with the
// system and architecture names as the platform reports them ("Linux" and "x86_64").
std::string get_hardware_id();

// The same digest over given parts, so that it can be checked against other machines.
std::string hardware_id_of(std::string_view mac, std::string_view system,
                           std::string_view architecture, std::string_view hostname);

} // namespace zentavo::core
