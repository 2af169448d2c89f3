#include "hub/web/conditional_get.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QTimeZone>
#include <optional>

namespace zentavo::web {

namespace {

constexpr const char* HTTP_DATE_FORMAT = "ddd, dd MMM yyyy hh:mm:ss 'GMT'";

bool lists_tag(const QByteArray& if_none_match, const QByteArray& etag) {
    for (QByteArray tag : if_none_match.split(',')) {
        tag = tag.trimmed();
        if (tag.startsWith("W/")) // a weak comparison is what If-None-Match asks for
            tag = tag.mid(2);
        if (tag == "*" || tag == etag)
            return true;
    }
    return false;
}

// The date of http_date's format, read as UTC whatever the machine's zone.
std::optional<QDateTime> parse_http_date(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 6 || parts[5] != "GMT")
        return std::nullopt;
    const QLocale c = QLocale::c();
    const QDate date = c.toDate(QString::fromLatin1(parts.mid(0, 4).join(' ')), "ddd, dd MMM yyyy");
    const QTime time = c.toTime(QString::fromLatin1(parts[4]), "hh:mm:ss");
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

} // namespace

QByteArray http_date(const QDateTime& moment) {
    return QLocale::c().toString(moment.toUTC(), HTTP_DATE_FORMAT).toLatin1();
}

Validators validators_of(const QByteArray& content, const QDateTime& modified) {
    // Half of a SHA-256 is far beyond any chance of two versions of a file sharing a tag.
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    const QDateTime second =
        QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch(), QTimeZone::utc());
    return {'"' + digest.left(16).toHex() + '"', http_date(second), second};
}

bool is_not_modified(const Validators& file, const QByteArray& if_none_match,
                     const QByteArray& if_modified_since) {
    if (!if_none_match.trimmed().isEmpty())
        return lists_tag(if_none_match, file.etag);
    if (if_modified_since.trimmed().isEmpty())
        return false;
    const std::optional<QDateTime> since = parse_http_date(if_modified_since.trimmed());
    if (!since)
        return false;
    return file.modified <= *since;
}

} // namespace zentavo::web
