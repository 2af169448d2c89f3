/*
 * Fetches release data over HTTP, either as a whole JSON document or as a body read piece by
 * piece. Both paths build their request in make_request, send it through get_following_redirects
 * and pass the reply to throw_on_failure before using the body. The calls block their caller, but
 * wait_until does so by running a nested event loop, so other events of the calling thread are
 * handled in the middle of a fetch. Address, network, status and JSON problems surface as
 * FetchError.
 */
#include "hub/updates/release_fetcher.h"

#include "core/release_config.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace zentavo::hub {
namespace {

using core::FetchError;

// Redirect targets pass through here as well as first addresses, so the scheme and host rules hold
// for each hop.
QNetworkRequest make_request(const std::string& text, bool allow_plain_http,
                             std::chrono::milliseconds timeout) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        !(scheme == "https" || (scheme == "http" && allow_plain_http)))
        throw FetchError("refused address: " + text);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(USER_AGENT));
    // Followed by get_following_redirects: Qt's own following keeps the redirect response's
    // headers that the final one lacks (a 302's "Content-Length: 0" before the real body).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A limit on inactivity, not on the total: Qt aborts when no bytes move for this long, so a
    // slow but steady download may take far longer.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Set explicitly because the default configuration is process-wide and other code can change
    // it.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    return request;
}

// Runs this thread's events until `done` holds; the reply's own time-out bounds the wait.
template <typename Done> void wait_until(QNetworkReply& reply, Done done) {
    // A signal only says that something happened, so the condition is tested after each one: a
    // reply wanted whole may emit readyRead many times before it is finished.
    while (!done()) {
        QEventLoop loop;
        QObject::connect(&reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
        QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Tested again once the signals are connected, since one emitted earlier would not end the
        // loop.
        if (done())
            break;
        loop.exec();
    }
}

constexpr int MAX_REDIRECTS = 10;

// GET `request`, then each redirect's target as a new request, never from https to http. A
// `streamed` reply has a bounded read buffer and is returned at its first bytes, any other at
// its end.
std::unique_ptr<QNetworkReply> get_following_redirects(QNetworkAccessManager& manager,
                                                       QNetworkRequest request,
                                                       bool allow_plain_http, bool streamed) {
    // Counts the redirects already followed. Ten are allowed, so the eleventh request is the last
    // and a redirect in its answer throws.
    for (int redirects = 0;; ++redirects) {
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // Bounded, so a large installer streams to disk instead of piling up in memory.
        if (streamed)
            reply->setReadBufferSize(static_cast<qint64>(core::DOWNLOAD_READ_SIZE) * 4);
        wait_until(*reply, [&reply, streamed] {
            return reply->isFinished() || (streamed && reply->bytesAvailable() > 0);
        });
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (target.isEmpty())
            return reply;
        if (redirects == MAX_REDIRECTS)
            throw FetchError("too many redirects");
        // A relative target such as /v2/file keeps the scheme and host of the address that
        // answered.
        const QUrl next = request.url().resolved(target);
        // Needed besides the check in make_request, which lets http through when allow_plain_http
        // is set.
        if (request.url().scheme() == "https" && next.scheme() != "https")
            throw FetchError("redirect away from https refused: " + next.toString().toStdString());
        QNetworkRequest followed =
            make_request(next.toString().toStdString(), allow_plain_http,
                         std::chrono::milliseconds(request.transferTimeout()));
        // The new request does not inherit headers, so those set by the caller, such as the Accept
        // of fetch_json, are carried over by hand.
        for (const QByteArray& name : request.rawHeaderList())
            followed.setRawHeader(name, request.rawHeader(name));
        request = followed;
    }
}

// The status is tested besides the error because a stream is checked at its first bytes: a 404
// whose page is still arriving has a status but perhaps no error yet. A reply without an HTTP
// status gives 0 and is judged by its error alone.
void throw_on_failure(const QNetworkReply& reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply.error() != QNetworkReply::NoError)
        throw FetchError("request failed: " + reply.errorString().toStdString());
    if (status != 0 && (status < 200 || status >= 300))
        throw FetchError("HTTP status " + std::to_string(status));
}

class QtResponseStream final : public core::ResponseStream {
public:
    QtResponseStream(const QNetworkRequest& request, bool allow_plain_http)
        : manager_(std::make_unique<QNetworkAccessManager>()) {
        reply_ = get_following_redirects(*manager_, request, allow_plain_http, true);
        throw_on_failure(*reply_);
    }
    ~QtResponseStream() override { close(); }

    std::optional<std::string> header(const std::string& name) const override {
        const QByteArray key = QByteArray::fromStdString(name);
        if (!reply_ || !reply_->hasRawHeader(key))
            return std::nullopt;
        return reply_->rawHeader(key).trimmed().toStdString();
    }

    // Returns whatever has arrived, up to max_bytes. Buffered bytes are handed out before a
    // failure is reported, so for a non-zero max_bytes an empty string means that the body ended
    // without an error.
    std::string read(std::size_t max_bytes) override {
        if (!reply_)
            throw FetchError("stream closed");
        wait_until(*reply_,
                   [this] { return reply_->isFinished() || reply_->bytesAvailable() > 0; });
        if (reply_->bytesAvailable() > 0)
            return reply_->read(static_cast<qint64>(max_bytes)).toStdString();
        throw_on_failure(*reply_);
        return {};
    }

    // The reply goes before its manager, which as its Qt parent would otherwise delete it and
    // leave reply_ dangling. A second call finds nothing to do, so the destructor may follow an
    // explicit close.
    void close() override {
        if (reply_ && !reply_->isFinished())
            reply_->abort();
        reply_.reset();
        manager_.reset();
    }

private:
    // Declared before reply_ and so destroyed after it, which matters when the constructor throws
    // and close() never runs.
    std::unique_ptr<QNetworkAccessManager> manager_;
    std::unique_ptr<QNetworkReply> reply_;
};

} // namespace

ReleaseFetcher::ReleaseFetcher(bool allow_plain_http, std::chrono::milliseconds json_timeout,
                               std::chrono::milliseconds stream_timeout)
    : allow_plain_http_(allow_plain_http)
    , json_timeout_(json_timeout)
    , stream_timeout_(stream_timeout) {}

nlohmann::ordered_json ReleaseFetcher::fetch_json(const std::string& url) const {
    QNetworkRequest request = make_request(url, allow_plain_http_, json_timeout_);
    request.setRawHeader("Accept", "application/vnd.github+json");
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply =
        get_following_redirects(manager, request, allow_plain_http_, false);
    throw_on_failure(*reply);
    const QByteArray body = reply->readAll();
    // Parse errors are turned into FetchError so that callers handle one type; an empty body ends
    // up here too.
    try {
        return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
    } catch (const nlohmann::json::exception& error) {
        throw FetchError(std::string("body is not JSON: ") + error.what());
    }
}

std::unique_ptr<core::ResponseStream> ReleaseFetcher::fetch_stream(const std::string& url) const {
    return std::make_unique<QtResponseStream>(make_request(url, allow_plain_http_, stream_timeout_),
                                              allow_plain_http_);
}

// Each callback holds its own copy of the fetcher, so the result may outlive this object.
core::Fetchers ReleaseFetcher::fetchers() const {
    return {[fetcher = *this](const std::string& url) { return fetcher.fetch_json(url); },
            [fetcher = *this](const std::string& url) { return fetcher.fetch_stream(url); }};
}

ReleaseFetcher default_release_fetcher() {
    return ReleaseFetcher(core::plain_http_allowed(core::release_api_base()));
}

} // namespace zentavo::hub
