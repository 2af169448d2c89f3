#include "hub/web/turn_cache.h"

#include <QTimer>

namespace zentavo::web {

QByteArray TurnCache::get(const std::function<QByteArray()>& compute) {
    if (!value_) {
        value_ = compute();
        // Runs in the next turn: the loop has served every socket that was ready in this one.
        QTimer::singleShot(0, this, &TurnCache::clear);
    }
    return *value_;
}

void TurnCache::clear() {
    value_.reset();
}

} // namespace zentavo::web
