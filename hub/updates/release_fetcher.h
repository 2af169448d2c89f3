#pragma once

#include "core/release_check.h"
#include "core/release_download.h"
#include "core/updater.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace zentavo::hub {

// The self-update's HTTPS client over Qt Network: the server's certificate and host name are
// verified against the system's certificate authorities, redirects are followed but never from
// https to http, and a request goes quiet for no longer than its time-out. Plain http:// is
// refused unless `allow_plain_http` (a loopback test server). Each call makes its own network
// manager, so a fetcher may be used from any thread; a stream stays on the thread that opened it.
class ReleaseFetcher {
public:
    explicit ReleaseFetcher(bool allow_plain_http,
                            std::chrono::milliseconds json_timeout = std::chrono::seconds(15),
                            std::chrono::milliseconds stream_timeout = std::chrono::seconds(60));

    // GET with "Accept: application/vnd.github+json"; the parsed body. Throws core::FetchError.
    nlohmann::ordered_json fetch_json(const std::string& url) const;
    // GET opened up to the first bytes of the body. Throws core::FetchError.
    std::unique_ptr<core::ResponseStream> fetch_stream(const std::string& url) const;

    core::Fetchers fetchers() const;

private:
    bool allow_plain_http_;
    std::chrono::milliseconds json_timeout_;
    std::chrono::milliseconds stream_timeout_;
};

inline constexpr const char* USER_AGENT = "vorovedov-ezaziva";

// The fetcher for the deployment's release API (plain HTTP only when that address is http://).
ReleaseFetcher default_release_fetcher();

} // namespace zentavo::hub
