/*
 * Prices each extension the phone can offer for a PC's open session, from the rate kept with that
 * session and the rounding read from the store at each call.
 */
#include "hub/web/extend_offer.h"

#include "hub/sessions/session_pricing.h"
#include "hub/store/database.h"

namespace zentavo::web {

Json extend_offer(const hub::Database& store, std::int64_t pc_id) {
    // Checked first, so that an unknown PC is not reported as one without a session.
    if (!store.get_pc(pc_id))
        throw UnknownPc(pc_id);
    const std::optional<hub::Session> open = store.get_active_session(pc_id);
    if (!open)
        throw ActionConflict("PC " + std::to_string(pc_id) + " has no open session to extend");
    const hub::Rounding rounding = hub::read_rounding(store);
    Json choices = Json::array();
    for (const std::int64_t minutes : EXTEND_CHOICES)
        choices.push_back({{"minutes", minutes},
                           {"price_pkr", hub::extension_price(rounding, open->rate_pkr, minutes)}});
    return Json{{"choices", choices}};
}

} // namespace zentavo::web
