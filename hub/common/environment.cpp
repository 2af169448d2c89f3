/*
 * Reads settings from environment variables through environment_text, which treats an empty
 * variable like an unset one, so both lead to no port or to the default host.
 */
#include "hub/common/environment.h"

#include "hub/common/whole_number.h"

#include <stdexcept>

namespace zentavo::hub {

std::optional<QString> environment_text(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

std::optional<int> port_from_environment(const char* name) {
    const std::optional<QString> text = environment_text(name);
    if (!text)
        return std::nullopt;
    // Blanks around the number and a leading '+' pass, so " +8080 " gives 8080. The range is
    // checked on the 64-bit value, before the narrowing to int.
    const std::optional<std::int64_t> port = whole_number_in(text->toStdString());
    if (!port || *port < 0 || *port > 65535)
        throw std::runtime_error(std::string(name) + " must be a port number, got \"" +
                                 text->toStdString() + "\"");
    return static_cast<int>(*port);
}

std::string host_from_environment() {
    return environment_text("ZENTAVOHQ_HUB_HOST").value_or(QStringLiteral("0.0.0.0")).toStdString();
}

} // namespace zentavo::hub
