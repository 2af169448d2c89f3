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
    int accepts_per_turn = 64;    // connections taken in, or turned away, per event loop turn
    int listen_backlog = 1024;    // connections the system queues until the hub takes them in
    int refusal_hold_ms = 1000;   // a connection over the bounds waits unread this long, then reset
    int max_held_refusals = 2048; // beyond this many waiting, the reset is immediate
    int login_threads = 2;        // password checks that run at the same time
    // Live event streams hold their connection for as long as the page is open: bounded below
    // max_connections, so that plain requests always keep room.
    int max_streams = 64;
    int max_streams_per_login = 4; // a phone with a few tabs open
    qint64 stream_unsent_bytes =
        256 * 1024;             // beyond this unsent, the phone stopped reading: closed
    int stream_check_ms = 250;  // how often the tiles are compared while streams are open
    int stream_alive_ms = 2000; // a stream quiet this long gets a sign of life
};

} // namespace zentavo::web
