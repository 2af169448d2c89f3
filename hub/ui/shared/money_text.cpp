#include "hub/ui/shared/money_text.h"

#include "core/formatting.h"

namespace zentavo::ui {

QString money_text(std::int64_t amount) {
    return QString::fromStdString(core::format_cost(static_cast<double>(amount)));
}

QString currency_caption(const char* caption) {
    return QString::fromUtf8(caption).arg(QString::fromStdString(core::current_symbol()));
}

} // namespace zentavo::ui
