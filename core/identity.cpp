/*
 * Derives a machine's identity from its network hardware address, platform names and host name,
 * and converts it to and from JSON. The hardware id is a hash that includes the mac, so a change
 * of the chosen address changes both. Interfaces are read again on each request for the address,
 * and a random fallback, kept for the process, stands in when none is usable. Records built from
 * JSON are checked for presence and type of their members, not for their format.
 */
#include "core/identity.h"

#include "core/errors.h"
#include "core/security.h"

#include <QString>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on
#else
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#endif

namespace zentavo::core {

namespace {

// Both masks test the lowest bits of the first address byte, which sits in bits 40 to 47: an
// address starting 02 has this bit set, one starting 01 has the multicast bit.
constexpr std::uint64_t LOCALLY_ADMINISTERED = 0x020000000000ULL;
constexpr std::uint64_t MULTICAST = 0x010000000000ULL;

// Every non-zero unicast hardware address of the machine's interfaces, in a stable order.
std::vector<std::uint64_t> interface_addresses() {
    std::vector<std::uint64_t> addresses;
    const auto keep = [&](const unsigned char* bytes, std::size_t length) {
        // Interfaces without an address, or with one of another length, are left out, since the
        // 48-bit layout cannot hold them.
        if (length != 6)
            return;
        std::uint64_t value = 0;
        // The first byte ends up highest, so 00:1A:2B:3C:4D:5E becomes 0x001A2B3C4D5E, the layout
        // that format_mac and the two masks rely on.
        for (std::size_t i = 0; i < 6; ++i)
            value = value << 8 | bytes[i];
        if (value != 0 && !(value & MULTICAST))
            addresses.push_back(value);
    };
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    // When the buffer is too small, the call stores the size it needs in size, which the resize
    // below then uses.
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        // The resize may have moved the storage, so the earlier pointer must not be used any more.
        adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    }
    if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, adapters, &size) == NO_ERROR)
        for (auto* adapter = adapters; adapter; adapter = adapter->Next)
            if (adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK)
                keep(adapter->PhysicalAddress, adapter->PhysicalAddressLength);
#else
    std::vector<std::filesystem::path> interfaces;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives no entries instead of an exception,
    // and the caller ends up with the random fallback.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error))
        interfaces.push_back(entry.path());
    // Directory order is unspecified. Since preferred_address takes the first match, sorting by
    // name keeps the choice the same from run to run.
    std::sort(interfaces.begin(), interfaces.end());
    for (const auto& interface : interfaces) {
        std::ifstream file(interface / "address");
        std::string text;
        unsigned int b[6];
        // Receives any character after the sixth pair. That raises the sscanf count to 7, so a
        // longer address is refused instead of being cut to six bytes.
        char tail = 0;
        if (!std::getline(file, text) ||
            std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3],
                        &b[4], &b[5], &tail) != 6)
            continue;
        const unsigned char bytes[6] = {
            static_cast<unsigned char>(b[0]), static_cast<unsigned char>(b[1]),
            static_cast<unsigned char>(b[2]), static_cast<unsigned char>(b[3]),
            static_cast<unsigned char>(b[4]), static_cast<unsigned char>(b[5])};
        keep(bytes, 6);
    }
#endif
    return addresses;
}

std::uint64_t random_multicast_address() {
    unsigned char bytes[6] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("the secure random source failed");
    std::uint64_t value = 0;
    for (const unsigned char byte : bytes)
        value = value << 8 | byte;
    // interface_addresses drops addresses with this bit, so a drawn one cannot equal an address it
    // would accept.
    return value | MULTICAST;
}

std::uint64_t machine_address() {
    if (const auto address = preferred_address(interface_addresses()))
        return *address;
    // Drawn once so that mac and the hardware id agree for the rest of the process.
    static const std::uint64_t fallback = random_multicast_address();
    return fallback;
}

std::string system_name() {
#ifdef _WIN32
    return "Windows";
#else
    utsname names{};
    // On failure the empty name still takes its place between the separators of the hardware id,
    // so an id is produced anyway.
    return uname(&names) == 0 ? names.sysname : "";
#endif
}

std::string architecture_name() {
#ifdef _WIN32
    // What a 32-bit process on 64-bit Windows would otherwise miss.
    for (const char* variable : {"PROCESSOR_ARCHITEW6432", "PROCESSOR_ARCHITECTURE"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "";
#else
    utsname names{};
    return uname(&names) == 0 ? names.machine : "";
#endif
}

std::string text_member(const nlohmann::ordered_json& map, const char* name) {
    // A value that is not an object is treated as one without members, so from_dict reports "mac"
    // as missing for it.
    const auto member = map.is_object() ? map.find(name) : map.end();
    if (member == map.end())
        throw ValueError(std::string("identity missing '") + name + "'");
    if (!member->is_string())
        throw ValueError(std::string("identity member '") + name + "' must be text");
    return member->get<std::string>();
}

} // namespace

Identity::Identity(std::string mac, std::string hardware_id, std::string hostname)
    : mac_(std::move(mac))
    , hardware_id_(std::move(hardware_id))
    , hostname_(std::move(hostname)) {}

Identity Identity::collect() {
    return Identity(get_mac(), get_hardware_id(), get_hostname());
}

Identity Identity::from_dict(const nlohmann::ordered_json& map) {
    // One by one, so that the first missing member in record order is the one reported.
    std::string mac = text_member(map, "mac");
    std::string hardware_id = text_member(map, "hardware_id");
    return Identity(std::move(mac), std::move(hardware_id), text_member(map, "hostname"));
}

nlohmann::ordered_json Identity::to_dict() const {
    // The ordered type keeps insertion order, so the assignments below fix the order of the
    // members in the output.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["mac"] = mac_;
    map["hardware_id"] = hardware_id_;
    map["hostname"] = hostname_;
    return map;
}

std::optional<std::uint64_t> preferred_address(const std::vector<std::uint64_t>& candidates) {
    // Software can assign and change locally administered addresses, so they make a weaker key.
    // With 02:00:00:00:00:01 first and 00:1A:2B:3C:4D:5E second, the second is returned.
    const auto universal = std::find_if(candidates.begin(), candidates.end(), [](std::uint64_t a) {
        return !(a & LOCALLY_ADMINISTERED);
    });
    if (universal != candidates.end())
        return *universal;
    if (!candidates.empty())
        return candidates.front();
    return std::nullopt;
}

std::string format_mac(std::uint64_t address) {
    // Six pairs of digits, five colons and the terminator make exactly 18 bytes.
    char text[18];
    std::snprintf(
        text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X",
        static_cast<unsigned>(address >> 40 & 0xff), static_cast<unsigned>(address >> 32 & 0xff),
        static_cast<unsigned>(address >> 24 & 0xff), static_cast<unsigned>(address >> 16 & 0xff),
        static_cast<unsigned>(address >> 8 & 0xff), static_cast<unsigned>(address & 0xff));
    return text;
}

std::string get_mac() {
    return format_mac(machine_address());
}

std::string get_hostname() {
    return QSysInfo::machineHostName().toStdString();
}

std::string get_hardware_id() {
    return hardware_id_of(get_mac(), system_name(), architecture_name(), get_hostname());
}

std::string hardware_id_of(std::string_view mac, std::string_view system,
                           std::string_view architecture, std::string_view hostname) {
    std::string text;
    // The separators and the order of the parts belong to the id: changing either gives every
    // machine a new one.
    text.append(mac).append("|").append(system).append("|").append(architecture).append("|");
    text.append(hostname);
    // Sixteen hex digits are the first 64 bits of the digest.
    return sha256_hex(text).substr(0, 16);
}

} // namespace zentavo::core
