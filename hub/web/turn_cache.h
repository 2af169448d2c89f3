#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>

namespace zentavo::web {

// An answer computed at most once per event loop turn. The requests that one turn serves
// (a burst of browsers polling together) get the same bytes, as if all were answered at the same
// instant; the next turn computes afresh, and clear() forgets it at once (after an action).
class TurnCache : public QObject {
public:
    QByteArray get(const std::function<QByteArray()>& compute);
    void clear();

private:
    std::optional<QByteArray> value_;
};

} // namespace zentavo::web
