#pragma once

#include <string>

// Where the self-update looks for releases and whose signature it trusts. Each value is a
// deployment value: the build default from CMake, overridden at run time by its environment
// variable when that is set and not empty.
namespace zentavo::core {

// Base address of the release REST API without a trailing "/" (ZENTAVOHQ_RELEASE_API).
std::string release_api_base();

// owner/name of the release repository (ZENTAVOHQ_RELEASE_REPO).
std::string release_repo();

// The Ed25519 public key that signs the installers, base64 or PEM (ZENTAVOHQ_UPDATE_PUBLIC_KEY).
std::string update_public_key();

// True when this build can accept an update: it has a key to check the installers against.
// Without one every download is refused, so no update is offered at all.
bool updates_set_up();

// Plain HTTP is for loopback tests only: allowed exactly when the API address itself says http://
// and names this machine (127.0.0.1, ::1 or localhost).
bool plain_http_allowed(const std::string& api_base);

// Set to "1" for an unattended test of the self-update: the console then applies a found update
// without asking. Honoured only beside a plain-HTTP loopback release API, so it can never make a
// deployed hub take an update from the network unasked; the installer's signature is checked
// either way.
inline constexpr const char* UNATTENDED_UPDATE_ENV = "ZENTAVOHQ_UPDATE_UNATTENDED";

// True when UNATTENDED_UPDATE_ENV is "1" and plain_http_allowed holds for release_api_base().
bool unattended_update_allowed();

// True when the program runs as its packaged release build, false for a development run.
bool is_frozen();

} // namespace zentavo::core
