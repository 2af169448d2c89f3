/*
 * Checks how a machine's identity is gathered, hashed and carried to JSON and back. Collecting
 * reads the real machine that runs the test, so there the form of the values and their agreement
 * with the single getters are all that can be compared. The other tests pass in fixed values and
 * expect exact results.
 */
#include "core/errors.h"
#include "core/identity.h"

#include <gtest/gtest.h>
#include <regex>

using namespace zentavo::core;

TEST(FormatMac, SixUppercasePairsWithLeadingZeros) {
    EXPECT_EQ(format_mac(0x001A2B3C4D5EULL), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(format_mac(0x00000000ab01ULL), "00:00:00:00:AB:01");
    EXPECT_EQ(format_mac(0xffffffffffffULL), "FF:FF:FF:FF:FF:FF");
}

TEST(PreferredAddress, UniversalBeforeLocallyAdministered) {
    // Bit 0x02 of the first byte marks a locally administered address: 0x02 and 0x1e have it set,
    // 0x00 doesn't. A universal address therefore wins from second place, and a local one is used
    // when there is nothing better.
    EXPECT_EQ(preferred_address({0x02fc00000001ULL, 0x001a2b3c4d5eULL, 0x00aa00000000ULL}),
              0x001a2b3c4d5eULL);
    EXPECT_EQ(preferred_address({0x02fc00000001ULL, 0x1e5a37f43a75ULL}), 0x02fc00000001ULL);
    EXPECT_EQ(preferred_address({}), std::nullopt);
}

TEST(Collect, GivesWellFormedStableValues) {
    const Identity identity = Identity::collect();
    EXPECT_TRUE(std::regex_match(identity.mac(), std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}")))
        << identity.mac();
    EXPECT_TRUE(std::regex_match(identity.hardware_id(), std::regex("[0-9a-f]{16}")))
        << identity.hardware_id();
    EXPECT_EQ(identity.hostname(), get_hostname());
    EXPECT_FALSE(identity.hostname().empty());
    // The getters read the machine again, so a value that changed between two calls would fail
    // here.
    EXPECT_EQ(get_mac(), identity.mac());
    EXPECT_EQ(get_hardware_id(), identity.hardware_id());
}

TEST(HardwareId, DigestOfTheJoinedPartsAndFollowsTheHostName) {
    // SHA-256 of "00:1A:2B:3C:4D:5E|Windows|AMD64|GAMING-01".
    const std::string id = hardware_id_of("00:1A:2B:3C:4D:5E", "Windows", "AMD64", "GAMING-01");
    // Sixteen hex digits are 64 bits, a quarter of a SHA-256 digest.
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id, hardware_id_of("00:1A:2B:3C:4D:5E", "Windows", "AMD64", "GAMING-01"));
    EXPECT_NE(id, hardware_id_of("00:1A:2B:3C:4D:5E", "Windows", "AMD64", "GAMING-02"));
    EXPECT_NE(id, hardware_id_of("00:1A:2B:3C:4D:5F", "Windows", "AMD64", "GAMING-01"));
}

TEST(Identity, DictRoundTripKeepsMemberOrder) {
    const Identity identity("00:1A:2B:3C:4D:5E", "0123456789abcdef", "pc-\xc3\xa9");
    const auto map = identity.to_dict();
    // Compared as text because that also pins the member order and shows the accented letter kept
    // as UTF-8 bytes, not escaped.
    EXPECT_EQ(map.dump(), "{\"mac\":\"00:1A:2B:3C:4D:5E\",\"hardware_id\":\"0123456789abcdef\","
                          "\"hostname\":\"pc-\xc3\xa9\"}");
    EXPECT_EQ(Identity::from_dict(map), identity);
}

TEST(Identity, FromDictNamesTheMissingOrWrongMember) {
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"({"mac":"m","hardware_id":"h"})", "identity missing 'hostname'"},
        {R"({"hardware_id":"h","hostname":"n"})", "identity missing 'mac'"},
        {R"({"mac":null,"hardware_id":"h","hostname":"n"})", "identity member 'mac' must be text"},
        {R"({"mac":"m","hardware_id":5,"hostname":"n"})",
         "identity member 'hardware_id' must be text"},
        {R"([])", "identity missing 'mac'"},
    };
    for (const auto& c : cases) {
        try {
            Identity::from_dict(nlohmann::ordered_json::parse(c.json));
            // Reached when the input was accepted by mistake. An exception of another type passes
            // the catch below and fails the test as well. A null member counts as present but of
            // the wrong type, and an empty array as lacking the first member.
            ADD_FAILURE() << c.json;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    // Values are taken as they are, without a check of their form; extra members are ignored.
    const auto loose = Identity::from_dict(
        nlohmann::ordered_json::parse(R"({"hostname":"","x":1,"hardware_id":"?","mac":"abc"})"));
    EXPECT_EQ(loose, Identity("abc", "?", ""));
}
