#pragma once

#include <QtGlobal>

namespace zentavo::web {

// Bounds that keep one slow or hostile browser from starving the others.
struct WebLimits {
    qint64 max_body_bytes = 64 * 1024; // larger bodies: 413 and the connection is closed
    qint64 max_head_bytes = 16 * 1024; // request line and headers: beyond it 431 and closed
    int idle_timeout_ms = 5000;        // no complete request this long after the last answer
    int max_connections = 128;         // open web connections in all
    int max_connections_per_address = 32;
    int login_threads = 2; // password checks that run at the same time
};

} // namespace zentavo::web
