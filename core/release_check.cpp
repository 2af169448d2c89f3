/*
 * Finds the release to offer as an update in a JSON release listing. check_for_update builds the
 * listing address, gives it to the caller's fetcher and hands the parsed JSON to choose_update,
 * which first settles on the highest eligible tag and then looks for an installer in that one
 * release. The helpers read single JSON members and throw FetchError when one has the wrong form.
 * check_for_update turns such an exception into a failed result, while a direct caller of
 * choose_update has to catch it.
 */
#include "core/release_check.h"

#include "core/release_config.h"
#include "core/release_version.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zentavo::core {
namespace {

using Json = nlohmann::ordered_json;

// The listing comes from a scripting world where any non-empty value counts as true.
bool truthy(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    // Text counts by length alone, so even the string "false" is true here.
    if (value.is_string() || value.is_array() || value.is_object())
        return !value.empty();
    // Null ends up here, and so does an absent "draft" or "prerelease", because the caller's
    // default for both is a null Json.
    return false;
}

// An absent member and an explicit null look the same to callers. The pointer leads into `object`,
// so it must not outlive it.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return (found == object.end() || found->is_null()) ? nullptr : &*found;
}

std::string text_member(const Json& object, const char* key, const char* what) {
    const Json* value = member(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        throw FetchError(std::string(what) + " is not text");
    return value->get<std::string>();
}

// Reads a whole number of bytes from a JSON number or from digit text. An absent size gives 0,
// which download() takes as "length unknown"; a size that is present but malformed throws instead
// of passing as unknown.
std::int64_t size_member(const Json& asset) {
    const Json* value = member(asset, "size");
    if (!value)
        return 0;
    // Tested first because is_number_integer() is also true for unsigned values.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double size = value->get<double>();
        // The bound stays below 2^63, about 9.22e18, so the cast cannot overflow, and NaN fails
        // the first comparison. 1024.0 gives 1024, while 10.5 falls through to the throw.
        if (size >= 0 && size < 9.0e18 && std::floor(size) == size)
            return static_cast<std::int64_t>(size);
    }
    if (value->is_string()) {
        std::string text = value->get<std::string>();
        const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
        text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
        // base() of the reverse iterator lies just past the last non-space character, so only the
        // trailing blanks go.
        text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
        // Eighteen digits always fit in 64 bits, so stoll cannot go out of range. " 1024 " gives
        // 1024; "-5" and "1e3" are refused.
        const bool digits = !text.empty() && text.size() <= 18 &&
                            std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
        if (digits)
            return std::stoll(text);
    }
    throw FetchError("asset size is not a whole number");
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string trimmed(const std::string& text) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For blank text `first` is the end and `last` the beginning; the comparison keeps that
    // reversed range out of the constructor.
    return first < last ? std::string(first, last) : std::string();
}

// The match is exact, letter case included: "Setup.exe" needs "Setup.exe.sig". An entry without a
// text address is passed over and the search goes on.
std::string signature_url_for(const Json& assets, const std::string& installer_name) {
    const std::string wanted = installer_name + ".sig";
    for (const Json& asset : assets) {
        if (!asset.is_object())
            continue;
        const Json* name = member(asset, "name");
        const Json* url = member(asset, "browser_download_url");
        if (name && name->is_string() && name->get<std::string>() == wanted && url &&
            url->is_string())
            return url->get<std::string>();
    }
    return {};
}

} // namespace

std::string release_listing_url(const std::string& api_base, const std::string& repo) {
    // Only the first slash splits the text. A second one lands in the name part, where part_ok
    // refuses it: "owner/app" passes, "owner/app/x" does not.
    const auto slash = repo.find('/');
    const auto part_ok = [](std::string_view part) {
        // "." and ".." consist of permitted characters but would change the path of the address,
        // so they are refused by name.
        return !part.empty() && part != "." && part != ".." &&
               std::all_of(part.begin(), part.end(), [](unsigned char c) {
                   return std::isalnum(c) || c == '.' || c == '_' || c == '-';
               });
    };
    if (slash == std::string::npos || !part_ok(std::string_view(repo).substr(0, slash)) ||
        !part_ok(std::string_view(repo).substr(slash + 1)))
        throw FetchError("release repository is not owner/name: " + repo);
    return api_base + "/repos/" + repo + "/releases?per_page=" + std::to_string(RELEASES_PER_PAGE);
}

CheckResult choose_update(const Json& listing, std::string_view current_version,
                          std::string_view asset_match) {
    if (!listing.is_array())
        return CheckResult::none();

    const Json* best = nullptr;
    std::string best_tag;
    // Starting from 0.0.0 with a strict comparison means a tag without digits is never chosen, and
    // of two tags with equal triples the one listed first stays.
    VersionTriple best_triple{0, 0, 0};
    for (const Json& release : listing) {
        if (!release.is_object())
            continue;
        if (truthy(release.value("draft", Json())) || truthy(release.value("prerelease", Json())))
            continue;
        // A tag that is not text ends the whole choice with an exception. Drafts and prereleases
        // are skipped before this, so their tags cannot cause it.
        std::string tag = text_member(release, "tag_name", "release tag");
        const VersionTriple triple = parse_version(tag);
        if (triple > best_triple) {
            best = &release;
            best_tag = std::move(tag);
            best_triple = triple;
        }
    }
    if (!best || best_tag.empty() || !is_newer(best_tag, current_version))
        return CheckResult::none();

    // Only the highest release is searched; when it has no fitting asset the result is "none",
    // without falling back to an older release.
    const Json* assets = member(*best, "assets");
    if (!assets || !assets->is_array())
        return CheckResult::none();
    const std::string fragment = lower(asset_match);
    for (const Json& asset : *assets) {
        if (!asset.is_object())
            continue;
        const std::string name = text_member(asset, "name", "asset name");
        const std::string folded = lower(name);
        // The suffix test keeps out "setup.exe.sig", which holds the same fragment. An empty
        // fragment is found in every name, so the first ".exe" asset then wins.
        if (folded.find(fragment) == std::string::npos || !folded.ends_with(".exe"))
            continue;
        const Json* url = member(asset, "browser_download_url");
        if (!url || !url->is_string())
            throw FetchError("asset has no download address");
        const Json* body = member(*best, "body");
        // The name is passed on in its listed letter case because signature_url_for compares
        // exactly. A malformed size throws here, whereas notes that are not text merely become
        // empty.
        return CheckResult::update(
            {best_tag, url->get<std::string>(), name, size_member(asset),
             body && body->is_string() ? trimmed(body->get<std::string>()) : std::string(),
             signature_url_for(*assets, name)});
    }
    return CheckResult::none();
}

CheckResult check_for_update(const std::string& repo, std::string_view current_version,
                             std::string_view asset_match, const FetchJson& fetch_json) {
    try {
        // Calling an empty std::function would throw bad_function_call, whose text would tell the
        // user little.
        if (!fetch_json)
            return CheckResult::failed("no way to reach the release service");
        // A malformed `repo` throws while the address is being built, before the fetcher runs.
        const Json listing = fetch_json(release_listing_url(release_api_base(), repo));
        return choose_update(listing, current_version, asset_match);
    } catch (const std::exception& error) {
        return CheckResult::failed(error.what());
    }
}

} // namespace zentavo::core
