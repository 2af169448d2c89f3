#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zentavo::core {

// The update record: what a successful check found.
struct UpdateInfo {
    std::string version;   // the release's tag as listed, "v" included
    std::string url;       // the installer's download address
    std::string name;      // the installer's file name
    std::int64_t size = 0; // bytes; 0 when the listing does not say
    std::string notes;     // the release notes, trimmed
    // Address of the "<name>.sig" asset beside the installer; empty when the release has none,
    // which makes every download of it fail.
    std::string signature_url;

    bool operator==(const UpdateInfo&) const = default;
};

struct CheckResult {
    enum class Kind { update, none, failed };
    Kind kind = Kind::none;
    UpdateInfo info;    // meaningful for Kind::update only
    std::string reason; // Kind::failed: why, as the fetcher or the listing said

    static CheckResult update(UpdateInfo found) { return {Kind::update, std::move(found), {}}; }
    static CheckResult none() { return {Kind::none, {}, {}}; }
    static CheckResult failed(std::string why = {}) { return {Kind::failed, {}, std::move(why)}; }
};

// A fetcher's failure: no connection, a time-out, an HTTP error status, a body that is not JSON,
// an address it refuses. Fetchers may throw any std::exception; this is the one they share.
class FetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Performs a GET and returns the parsed JSON body; throws on any failure.
using FetchJson = std::function<nlohmann::ordered_json(const std::string& url)>;

inline constexpr int RELEASES_PER_PAGE = 50;

// api_base + "/repos/" + repo + "/releases?per_page=50". Throws FetchError when `repo` is not
// owner/name made of letters, digits, '.', '_' and '-' (it is pasted into the address).
std::string release_listing_url(const std::string& api_base, const std::string& repo);

// The release to offer from one listing: the highest non-draft, non-prerelease tag newer than
// `current_version`, with its first ".exe" asset whose name holds `asset_match` (any letter case).
// Throws FetchError for a malformed member that the choice needs.
CheckResult choose_update(const nlohmann::ordered_json& listing, std::string_view current_version,
                          std::string_view asset_match);

// Fetches the first page of the repository's releases from release_api_base() and chooses.
// Never throws: a failed fetch or a malformed listing gives Kind::failed with its reason.
CheckResult check_for_update(const std::string& repo, std::string_view current_version,
                             std::string_view asset_match, const FetchJson& fetch_json);

} // namespace zentavo::core
