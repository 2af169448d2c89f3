/*
 * Checks how the updater reads version tags, picks a release from a JSON listing and decides which
 * API addresses it accepts. The helpers build listings in memory, shaped like the service's
 * answer, and the tests pass them straight to choose_update or hand check_for_update a fake fetch
 * function, so no network is needed. Three outcomes are kept apart: an update, nothing to offer,
 * and a failed check. Malformed data leaves choose_update as a FetchError, while check_for_update
 * turns it into a failed result with a reason. Tests that depend on the environment set its
 * variables around the call.
 */
#include "core/release_check.h"
#include "core/release_config.h"
#include "core/release_version.h"
#include "support/scoped_env.h"

#include <QByteArray>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace zentavo::core;
using Json = nlohmann::ordered_json;

namespace {

struct VersionCase {
    const char* text;
    VersionTriple triple;
};

TEST(ParseVersion, TakesTheFirstThreeRunsOfDigits) {
    // Missing numbers become 0 and a fourth run is dropped, so the 1 of "rc.1" does not count.
    // Leading zeros are read as decimal: "v007.08.9" gives 7, 8, 9. A run too long for 64 bits
    // stops at the largest signed value instead of wrapping, and the runs after it are still read.
    const VersionCase cases[] = {
        {"v1.2.10", {1, 2, 10}},
        {"1.3", {1, 3, 0}},
        {"2.0.0-rc.1", {2, 0, 0}},
        {"1.2.3.4", {1, 2, 3}},
        {"release", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"v007.08.9", {7, 8, 9}},
        {"build 12", {12, 0, 0}},
        {"99999999999999999999999.1", {9223372036854775807LL, 1, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(c.text), c.triple) << c.text;
}

TEST(IsNewer, ComparesNumbersInOrder) {
    // Compared as text, "1.2.10" would sort before "1.2.9"; as numbers, 10 beats 9.
    EXPECT_TRUE(is_newer("1.2.10", "1.2.9"));
    EXPECT_FALSE(is_newer("1.2.9", "1.2.10"));
    EXPECT_TRUE(is_newer("v2.0", "1.99.99"));
    EXPECT_FALSE(is_newer("v1.2.10", "1.2.10"));
    // Both sides parse to 1, 3, 0, and equal triples are not newer. For the same reason an empty
    // version equals "0.0.0".
    EXPECT_FALSE(is_newer("1.3", "1.3.0"));
    EXPECT_TRUE(is_newer("1.3.0", ""));
    EXPECT_FALSE(is_newer("", "0.0.0"));
}

Json release(const char* tag, Json assets = Json::array(), Json extra = Json::object()) {
    Json r = {{"tag_name", tag}, {"draft", false}, {"prerelease", false}, {"assets", assets}};
    // The extras are written last, so they replace a default of the same name: {"draft", true}
    // turns the false above into true.
    for (const auto& [key, value] : extra.items())
        r[key] = value;
    return r;
}

// The size is a Json value rather than an integer so that tests can pass text or a negative
// number.
Json asset(const std::string& name, Json size = 1000) {
    return {{"name", name},
            {"browser_download_url", "https://example.invalid/dl/" + name},
            {"size", size}};
}

Json installers(const char* version) {
    const std::string v = version;
    // The agent's installer comes first, so taking the first .exe would be noticed. Sizes differ
    // too: 4242 can only come from the server installer, not from the agent's 1000 or the
    // signature's 64. The server installer must stay at index 1, which another test edits by
    // position.
    return Json::array({asset("ZentavoHQ-Agent-Setup-" + v + ".exe"),
                        asset("ZentavoHQ-Server-Setup-" + v + ".exe", 4242),
                        asset("ZentavoHQ-Server-Setup-" + v + ".exe.sig", 64)});
}

CheckResult choose(const Json& listing) {
    // The installed version is fixed at 1.2.10, so a listing needs a tag above that to give an
    // update.
    return choose_update(listing, "1.2.10", "Server-Setup");
}

TEST(ChooseUpdate, OffersTheHighestReleaseWithItsInstaller) {
    const Json listing =
        Json::array({release("v1.2.11", installers("1.2.11")),
                     release("v1.3.0", installers("1.3.0"), {{"body", "  Faster tiles.\n\n"}}),
                     release("v1.2.12", installers("1.2.12"))});
    const CheckResult result = choose(listing);
    ASSERT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info.version, "v1.3.0");
    EXPECT_EQ(result.info.name, "ZentavoHQ-Server-Setup-1.3.0.exe");
    EXPECT_EQ(result.info.url, "https://example.invalid/dl/ZentavoHQ-Server-Setup-1.3.0.exe");
    EXPECT_EQ(result.info.size, 4242);
    EXPECT_EQ(result.info.notes, "Faster tiles.");
    EXPECT_EQ(result.info.signature_url,
              "https://example.invalid/dl/ZentavoHQ-Server-Setup-1.3.0.exe.sig");
}

TEST(ChooseUpdate, SkipsDraftsPrereleasesAndNonObjects) {
    const Json listing =
        Json::array({release("v9.0.0", installers("9.0.0"), {{"draft", true}}),
                     release("v8.0.0", installers("8.0.0"), {{"prerelease", 1}}), "not a release",
                     42, nullptr, release("v1.3.0", installers("1.3.0"))});
    const CheckResult result = choose(listing);
    ASSERT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info.version, "v1.3.0");
}

TEST(ChooseUpdate, AmongEqualTriplesTheFirstListedWins) {
    Json second = installers("1.3");
    second[1]["browser_download_url"] = "https://example.invalid/second.exe";
    const Json listing =
        Json::array({release("v1.3.0", installers("1.3.0")), release("1.3", second)});
    const CheckResult result = choose(listing);
    ASSERT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info.version, "v1.3.0");
}

TEST(ChooseUpdate, GivesNoUpdate) {
    struct Case {
        const char* what;
        Json listing;
    };
    // Tags without digits parse to 0, 0, 0 and so are never above 1.2.10. In the case with two
    // releases, v1.4.0 is chosen before its assets are looked at: one asset lacks the fragment,
    // the other is a .zip, and the usable v1.3.0 is not tried instead.
    const Case cases[] = {
        {"a body that is an object", {{"message", "Not Found"}}},
        {"an empty listing", Json::array()},
        {"only tags without digits",
         Json::array({release("latest", installers("x")), release("nightly", installers("y"))})},
        {"the same version", Json::array({release("v1.2.10", installers("1.2.10"))})},
        {"an older version", Json::array({release("v1.2.9", installers("1.2.9"))})},
        {"only drafts", Json::array({release("v2.0.0", installers("2.0.0"), {{"draft", true}})})},
        {"the highest release has no matching installer; an older newer one is not searched",
         Json::array({release("v1.4.0", Json::array({asset("ZentavoHQ-Agent-Setup.exe"),
                                                     asset("Server-Setup-1.4.0.zip")})),
                      release("v1.3.0", installers("1.3.0"))})},
        {"assets missing", Json::array({Json{{"tag_name", "v2.0.0"}}})},
        {"assets null", Json::array({Json{{"tag_name", "v2.0.0"}, {"assets", nullptr}}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(c.listing).kind, CheckResult::Kind::none) << c.what;
}

TEST(ChooseUpdate, MatchesTheFragmentAndExtensionInAnyLetterCase) {
    // The size given as the text "77" is read as 77. With no .sig asset beside the installer, the
    // signature address stays empty and the update is still offered.
    const Json listing = Json::array({release(
        "v1.3.0", Json::array({asset("readme.txt"), asset("zentavohq-SERVER-setup.EXE", "77")}))});
    const CheckResult result = choose(listing);
    ASSERT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info.name, "zentavohq-SERVER-setup.EXE");
    EXPECT_EQ(result.info.size, 77);
    EXPECT_EQ(result.info.notes, "");
    EXPECT_EQ(result.info.signature_url, "");
}

TEST(ChooseUpdate, MissingOrNullMembersCountAsEmpty) {
    Json bare = {{"name", "Server-Setup.exe"}, {"browser_download_url", "https://x.invalid/s.exe"}};
    Json null_size = bare;
    null_size["size"] = nullptr;
    // This release also has no "draft" or "prerelease" member, and it still counts as a published
    // one.
    const Json listing = Json::array(
        {Json{{"tag_name", "v2.0.0"}, {"body", nullptr}, {"assets", Json::array({null_size})}}});
    const CheckResult result = choose(listing);
    ASSERT_EQ(result.kind, CheckResult::Kind::update);
    EXPECT_EQ(result.info.size, 0);
    EXPECT_EQ(result.info.notes, "");
}

TEST(ChooseUpdate, MalformedMembersMakeTheCheckFail) {
    struct Case {
        const char* what;
        Json listing;
    };
    // Absent or null members are tolerated elsewhere, but a wrong type is an error: the tag 2 is
    // not read as version 2. A missing download address also throws, since the chosen installer
    // could not be fetched.
    const Case cases[] = {
        {"a tag that is a number", Json::array({Json{{"tag_name", 2}}})},
        {"an asset name that is not text",
         Json::array({release("v2.0.0", Json::array({Json{{"name", 5}}}))})},
        {"no download address",
         Json::array({release("v2.0.0", Json::array({Json{{"name", "Server-Setup.exe"}}}))})},
        {"a size that is not a whole number",
         Json::array({release("v2.0.0", Json::array({asset("Server-Setup.exe", "12 kB")}))})},
        {"a negative size",
         Json::array({release("v2.0.0", Json::array({asset("Server-Setup.exe", -1)}))})},
    };
    for (const auto& c : cases)
        EXPECT_THROW(choose(c.listing), FetchError) << c.what;
}

TEST(CheckForUpdate, FetchesTheFirstPageFromTheConfiguredApi) {
    // The trailing slash is deliberate: the expected address has a single slash before "repos".
    qputenv("ZENTAVOHQ_RELEASE_API", QByteArray("http://127.0.0.1:9/api/"));
    std::string asked;
    const CheckResult result = check_for_update(
        "ZentavoHQ/releases", "1.2.10", "Server-Setup", [&asked](const std::string& url) {
            asked = url;
            return Json::array({release("v1.3.0", installers("1.3.0"))});
        });
    // The variable belongs to the whole process and would otherwise reach later tests.
    qunsetenv("ZENTAVOHQ_RELEASE_API");
    EXPECT_EQ(asked, "http://127.0.0.1:9/api/repos/ZentavoHQ/releases/releases?per_page=50");
    EXPECT_EQ(result.kind, CheckResult::Kind::update);
}

TEST(CheckForUpdate, AFailedFetchOrMalformedListingIsAFailedCheckThatSaysWhy) {
    // The explicit return type is needed: a lambda that only throws would be deduced to return
    // void.
    const auto unreachable = [](const std::string&) -> Json { throw FetchError("no route"); };
    const CheckResult unreached = check_for_update("o/r", "1.2.10", "Server-Setup", unreachable);
    EXPECT_EQ(unreached.kind, CheckResult::Kind::failed);
    EXPECT_EQ(unreached.reason, "no route");
    // This throws the JSON library's own parse error, not a FetchError, so both kinds must be
    // caught.
    const auto not_json = [](const std::string&) -> Json { return Json::parse("{oops"); };
    const CheckResult unparsed = check_for_update("o/r", "1.2.10", "Server-Setup", not_json);
    EXPECT_EQ(unparsed.kind, CheckResult::Kind::failed);
    EXPECT_NE(unparsed.reason.find("parse error"), std::string::npos) << unparsed.reason;
    const auto malformed = [](const std::string&) { return Json::array({Json{{"tag_name", 1}}}); };
    const CheckResult misread = check_for_update("o/r", "1.2.10", "Server-Setup", malformed);
    EXPECT_EQ(misread.kind, CheckResult::Kind::failed);
    EXPECT_FALSE(misread.reason.empty());
    const CheckResult unfetched = check_for_update("o/r", "1.2.10", "Server-Setup", nullptr);
    EXPECT_EQ(unfetched.kind, CheckResult::Kind::failed);
    EXPECT_EQ(unfetched.reason, "no way to reach the release service");
}

TEST(CheckForUpdate, ARepositoryThatIsNotOwnerNameIsNeverPastedIntoTheAddress) {
    int fetches = 0;
    const auto count = [&fetches](const std::string&) {
        ++fetches;
        return Json::array();
    };
    // Counting slashes is not enough: "../x", "o/..", "o/n?per_page=1" and "/n" each have exactly
    // one. The fake would return an empty listing, which means no update, so a failed result shows
    // that the name itself was refused.
    for (const char* repo : {"owner", "owner/name/extra", "../x", "o/..", "o/n?per_page=1", "/n"})
        EXPECT_EQ(check_for_update(repo, "1.0", "Server-Setup", count).kind,
                  CheckResult::Kind::failed)
            << repo;
    EXPECT_EQ(fetches, 0);
}

TEST(ReleaseConfig, PlainHttpOnlyForThisMachine) {
    // The host must match as a whole: "127.0.0.1.evil.example" merely begins like a loopback
    // address. HTTPS gives false because the question is only whether plain HTTP is allowed.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/api", true},
        {"http://[::1]:8080", true},
        {"http://LocalHost", true},
        {"https://127.0.0.1", false},
        {"http://192.168.1.20:8080", false},
        {"http://api.github.com", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& [api, allowed] : cases)
        EXPECT_EQ(plain_http_allowed(api), allowed) << api;
}

TEST(ReleaseConfig, UnattendedUpdateOnlyWhenAskedAndBesideALoopbackApi) {
    struct Case {
        const char* api;
        const char* unattended;
        bool allowed;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9", "1", true},
        {"http://127.0.0.1:9", nullptr, false},
        {"http://127.0.0.1:9", "yes", false},
        {"https://api.github.com", "1", false},
        {"http://10.0.0.5:9", "1", false},
        {nullptr, "1", false}, // the build default is the public HTTPS service
    };
    for (const Case& c : cases) {
        // Both guards are named so that they live until the check below has run; unnamed
        // temporaries would be destroyed at the end of their own statement.
        const zentavo::testing::ScopedEnv api("ZENTAVOHQ_RELEASE_API", c.api);
        const zentavo::testing::ScopedEnv unattended(UNATTENDED_UPDATE_ENV, c.unattended);
        EXPECT_EQ(unattended_update_allowed(), c.allowed)
            << (c.api ? c.api : "default") << " " << (c.unattended ? c.unattended : "unset");
    }
}

} // namespace
