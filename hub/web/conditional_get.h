#pragma once

#include <QByteArray>
#include <QDateTime>

// The validators the web companion sends with its pages and static files, and the check of a
// browser's conditional request against them, so that a page opened again costs a 304 and an
// updated hub is still seen at once.
namespace zentavo::web {

struct Validators {
    QByteArray etag;          // a strong tag, in quotes: the same bytes give the same tag
    QByteArray last_modified; // the file's modification time as an HTTP date
    QDateTime modified;       // the same, in UTC to the whole second
};

Validators validators_of(const QByteArray& content, const QDateTime& modified);

// "Sun, 06 Nov 1994 08:49:37 GMT".
QByteArray http_date(const QDateTime& moment);

// Whether the browser's copy is current. An If-None-Match decides alone when present: one of
// its tags (weak or strong) is the file's, or it is "*". Without one, an If-Modified-Since in
// the HTTP date format at or after the modification; any other text there counts for nothing.
bool is_not_modified(const Validators& file, const QByteArray& if_none_match,
                     const QByteArray& if_modified_since);

} // namespace zentavo::web
