/*
 * Turns a status, a content type and a body into the exact bytes of an HTTP/1.1 answer. Callers
 * start from json, plain or an empty HttpAnswer, add headers or change fields, and hand the result
 * to serialize. Nothing here keeps state or touches a socket, so the order of headers in the
 * output is fixed by serialize alone.
 */
#include "hub/web/http_answer.h"

namespace zentavo::web {

// A status without a case still gives a well-formed status line, with "Unknown" as its phrase.
const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Request Entity Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

HttpAnswer HttpAnswer::json(int status, const QByteArray& compact_json) {
    HttpAnswer answer;
    answer.status = status;
    answer.content_type = "application/json; charset=utf-8";
    answer.body = compact_json;
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

HttpAnswer HttpAnswer::plain(int status) {
    HttpAnswer answer;
    answer.status = status;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = QByteArray::number(status) + ": " + reason_phrase(status);
    return answer;
}

QByteArray serialize(const HttpAnswer& answer, bool head_only) {
    QByteArray out;
    // The 320 bytes are room for the head, to spare regrowing; a longer head only costs another
    // allocation.
    out.reserve(320 + answer.body.size());
    out += "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason_phrase(answer.status);
    // A 304 has no content, and a length would have to be the one of the content not sent.
    if (answer.status != 304) {
        out += "\r\nContent-Type: " + answer.content_type;
        out += "\r\nContent-Length: " + QByteArray::number(answer.body.size());
    }
    out += "\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY";
    out += "\r\nReferrer-Policy: no-referrer";
    out += "\r\nContent-Security-Policy: ";
    out += CONTENT_SECURITY_POLICY;
    for (const auto& [name, value] : answer.headers)
        out += "\r\n" + name + ": " + value;
    if (answer.close)
        out += "\r\nConnection: close";
    out += "\r\n\r\n";
    // Content-Length above still counts the body that is left out here, as a HEAD answer states
    // the length a GET would get.
    if (!head_only)
        out += answer.body;
    return out;
}

} // namespace zentavo::web
