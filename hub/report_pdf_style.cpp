/*
 * Writes money for the PDF with a currency mark its font encoding can show.
 */
#include "hub/report_pdf_style.h"

#include "core/formatting.h"
#include "hub/text_encoding.h"

namespace zentavo::hub::report_pdf {

std::string currency_mark() {
    const std::string& symbol = core::current_symbol();
    if (!is_cp1252_representable(symbol)) {
        for (const core::CurrencySymbol& currency : core::CURRENCY_SYMBOLS) {
            if (currency.symbol == symbol)
                return std::string(currency.code);
        }
    }
    // Reached for a representable symbol, and also for one without an entry in the table, which is
    // returned unchanged.
    return symbol;
}

std::string money(std::int64_t amount) {
    return core::format_cost(static_cast<double>(amount), currency_mark());
}

} // namespace zentavo::hub::report_pdf
