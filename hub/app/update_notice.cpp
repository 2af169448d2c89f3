/*
 * Turns one delayed update check into at most one log line: a timer starts the check on a worker
 * thread, and its result returns to the event loop to be worded and written.
 */
#include "hub/app/update_notice.h"

#include "hub/app/event_log.h"
#include "hub/app/update_check.h"

#include <QTimer>
#include <cctype>
#include <optional>
#include <string>

namespace zentavo::app {
namespace {

// The version as the operator reads it: a release tagged "v1.3.0" is 1.3.0.
std::string version_of_tag(const std::string& tag) {
    // The digit keeps a tag such as "vnext" whole.
    if (tag.size() > 1 && (tag[0] == 'v' || tag[0] == 'V') &&
        std::isdigit(static_cast<unsigned char>(tag[1])))
        return tag.substr(1);
    return tag;
}

// What the log says of one check; nothing while this copy is current.
std::optional<std::string> notice_of(const CheckNowResult& result) {
    if (result.word == "update")
        return "ZentavoHQ Server " + version_of_tag(result.update.version) +
               " is available: install it from the console's Check for Updates";
    if (result.word == "current")
        return std::nullopt;
    return "update check failed: " + (result.reason.empty()
                                          ? std::string("no answer from the release service")
                                          : result.reason);
}

} // namespace

void schedule_update_notice(QObject& context, EventLog& log, int delay_ms) {
    // Both lambdas hold log by reference, so it must outlive context, whose end drops them.
    QTimer::singleShot(delay_ms, &context, [&context, &log] {
        run_in_background(
            &context, [] { return QVariant::fromValue(check_now(*hub_update_controller())); },
            [&log](const QVariant& value) {
                // A check that threw arrives as an invalid QVariant and becomes an error without a
                // reason, which notice_of words as no answer from the release service.
                const CheckNowResult result = value.canConvert<CheckNowResult>()
                                                  ? value.value<CheckNowResult>()
                                                  : CheckNowResult{"error", {}, {}};
                if (const std::optional<std::string> line = notice_of(result))
                    log.write(*line);
            });
    });
}

} // namespace zentavo::app
