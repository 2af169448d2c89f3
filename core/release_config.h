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

// Plain HTTP is for loopback tests only: allowed exactly when the API address itself says http://.
bool plain_http_allowed(const std::string& api_base);

// True when the program runs as its packaged release build, false for a development run.
bool is_frozen();

} // namespace zentavo::core
