#pragma once

#include <QString>
#include <cstdint>

// Money on the console's screens, in the currency in force (core::set_currency), so that a
// currency chosen in the settings shows on every label built after the choice.
namespace zentavo::ui {

// core::format_cost of a whole amount: "Rs 150".
QString money_text(std::int64_t amount);

// The caption with the currency symbol in place of its "%1": "Rate (%1/hr)" gives
// "Rate (Rs/hr)".
QString currency_caption(const char* caption);

} // namespace zentavo::ui
