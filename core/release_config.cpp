/*
 * Supplies the self-update's settings from the environment or the build defaults and derives the
 * update switches from them. Nothing is cached, so each call sees the environment as it is then.
 */
#include "core/release_config.h"

#include "core/deployment.h"

#include <QString>
#include <QUrl>
#include <cstdlib>

namespace zentavo::core {
namespace {

std::string deployment_value(const char* variable, const char* build_default) {
    const char* from_environment = std::getenv(variable);
    // The text is copied at once because a later change to the environment may invalidate the
    // pointer from getenv.
    return (from_environment && *from_environment) ? std::string(from_environment)
                                                   : std::string(build_default);
}

} // namespace

std::string release_api_base() {
    std::string base = deployment_value("ZENTAVOHQ_RELEASE_API", deployment::DEFAULT_RELEASE_API);
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string release_repo() {
    return deployment_value("ZENTAVOHQ_RELEASE_REPO", deployment::DEFAULT_RELEASE_REPO);
}

std::string update_public_key() {
    return deployment_value("ZENTAVOHQ_UPDATE_PUBLIC_KEY", deployment::DEFAULT_UPDATE_PUBLIC_KEY);
}

bool updates_set_up() {
    // A key made only of blanks counts as no key.
    return QString::fromStdString(update_public_key()).trimmed().size() > 0;
}

bool plain_http_allowed(const std::string& api_base) {
    const QUrl url(QString::fromStdString(api_base), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    // The whole host must match, so "localhost.example" is refused. QUrl returns an IPv6 host
    // without its brackets.
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

bool unattended_update_allowed() {
    const char* value = std::getenv(UNATTENDED_UPDATE_ENV);
    return value && std::string(value) == "1" && plain_http_allowed(release_api_base());
}

bool is_frozen() {
    return deployment::RELEASE_BUILD;
}

} // namespace zentavo::core
