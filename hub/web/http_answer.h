#pragma once

#include <QByteArray>
#include <utility>
#include <vector>

// One HTTP answer as the web companion writes it onto the socket itself: status line,
// Content-Type and Content-Length (neither for a 304), the security headers every answer
// carries (no referrer sent on from the hub's pages either), then the body (left out for HEAD).
namespace zentavo::web {

// Only the hub's own files: no inline script or style, no framing, no other origin.
inline constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

struct HttpAnswer {
    int status = 200;
    QByteArray content_type;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers; // further headers, in order
    bool close = false;                                     // ask the client to close

    // 200 and friends with a compact JSON body.
    static HttpAnswer json(int status, const QByteArray& compact_json);
    // The server's plain-text answer for a status, such as "404: Not Found".
    static HttpAnswer plain(int status);
};

const char* reason_phrase(int status);

QByteArray serialize(const HttpAnswer& answer, bool head_only);

} // namespace zentavo::web
