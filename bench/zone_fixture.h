// A zone for the console benchmarks: `pcs` numbered PCs in the store, the even ones in a rate
// session started up to an hour before `now`, a few of which are ending soon or over.
#pragma once

#include "hub/store/database.h"

#include <QString>

namespace zentavo::bench {

inline void fill_zone(hub::Database& store, int pcs, double now) {
    for (int i = 0; i < pcs; ++i) {
        const auto pc = store.resolve_or_create(QStringLiteral("02:00:00:00:%1:%2")
                                                    .arg(i / 256, 2, 16, QLatin1Char('0'))
                                                    .arg(i % 256, 2, 16, QLatin1Char('0'))
                                                    .toStdString(),
                                                "hw", "GAMER");
        store.assign_pc_number(pc.id, i + 1, "");
        if (i % 2 == 0)
            store.create_session(pc.id, "rate", now - 600.0 - (37 * i) % 3300, 60, 150);
    }
}

} // namespace zentavo::bench
