/*
 * Runs the release fetcher against a small HTTP or HTTPS server in the same process, so that
 * sockets, redirects, time limits and certificate checks are real but no outside network is
 * needed. A test fills the server's route table, fetches an address and compares what came back
 * with what was served. The server answers through Qt signals on the test's thread, so that
 * thread's event loop must turn during a fetch: on_worker turns it when the fetch runs on another
 * thread, and a fetch made directly has to turn it while it waits. The main fixture also publishes
 * the server's address and a public key through environment variables, which must be in place
 * before the default fetcher is made.
 */
#include "core/release_check.h"
#include "core/test_updater_signing.h"
#include "core/updater.h"
#include "hub/updates/release_fetcher.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

using namespace zentavo;
using zentavo::testing::SigningKey;
using zentavo::testing::TempDir;

namespace {

// One canned answer of the loopback release server.
struct Route {
    // Sent as it stands after "HTTP/1.1 ", so it holds both the code and the reason phrase.
    QByteArray status = "200 OK";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool content_length = true; // false: the body ends when the connection closes
    bool silent = false;        // never answers
};

Route answer(QByteArray status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {},
             bool content_length = true, bool silent = false) {
    return {std::move(status), std::move(body), std::move(headers), content_length, silent};
}

// A release service on 127.0.0.1 (ephemeral port), plain HTTP or, given a QSslServer, HTTPS. It
// answers each request from its route table and records the request heads it saw.
class LoopbackServer : public QObject {
public:
    explicit LoopbackServer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>(),
                            QByteArray scheme = "http")
        : server_(std::move(server))
        , scheme_(std::move(scheme)) {
        // Port 0 lets the system pick a free port, so parallel runs do not collide.
        if (!server_->listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("cannot listen on loopback");
        // This signal comes once a connection is in the queue, which for a QSslServer is after the
        // TLS handshake, so serve() reads decrypted requests. The loop takes all that are waiting,
        // as one signal may find several.
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                serve(socket);
        });
    }

    QByteArray base() const {
        return scheme_ + "://127.0.0.1:" + QByteArray::number(server_->serverPort());
    }

    // The key is the whole request target, query string included. Routes are looked up for each
    // request, so a test may add or replace them while the server runs.
    std::map<QByteArray, Route> routes;
    QList<QByteArray> requests; // each request's head, request line first

private:
    void serve(QTcpSocket* socket) {
        // Sockets are kept until this object is destroyed, even after they disconnect, so an
        // address used as a key in pending_ does not come back for another connection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request head can arrive in several pieces, so bytes are gathered per socket until
            // the blank line that ends the head.
            QByteArray& pending = pending_[socket];
            pending += socket->readAll();
            const auto end = pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The closing blank line is cut off, but the line breaks between headers stay. A test
            // can search for "\r\nAccept: ..." and match only at the start of a header line.
            const QByteArray head = pending.left(end);
            pending.clear();
            requests.append(head);
            // "GET /silent HTTP/1.1" split at spaces has "/silent" at index 1. value() gives an
            // empty array instead of reading out of range when there is no second part.
            const QByteArray target = head.split(' ').value(1);
            const auto found = routes.find(target);
            // An unknown target gets a 404, which is why a test can ask for "/missing" without a
            // route. This call must stay above the local variable `answer`, which hides the
            // function of that name from there on.
            const Route route =
                found == routes.end() ? answer("404 Not Found", "{}") : found->second;
            // The connection stays open without a byte sent, so the client has to run into its own
            // time limit.
            if (route.silent)
                return;
            QByteArray answer = "HTTP/1.1 " + route.status + "\r\n";
            for (const auto& [name, value] : route.headers)
                answer += name + ": " + value + "\r\n";
            // Left out when the route asks for it; the client then learns where the body ends from
            // the closing connection.
            if (route.content_length)
                answer += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
            answer += "Connection: close\r\n\r\n" + route.body;
            socket->write(answer);
            // The socket closes after the bytes already written have gone out, so a large body is
            // not cut short.
            socket->disconnectFromHost();
        });
    }

    std::unique_ptr<QTcpServer> server_;
    QByteArray scheme_;
    std::map<QTcpSocket*, QByteArray> pending_;
};

// The byte after "MZ" is 2 * 7 % 251 = 14, and the pattern repeats every 251 bytes. That length
// does not divide 256 KiB, so a lost, repeated or swapped block changes the content and not just
// the size. Sizes below 2 still give "MZ".
QByteArray installer(int size) {
    QByteArray body = "MZ";
    for (int i = 2; i < size; ++i)
        body += static_cast<char>(i * 7 % 251);
    return body;
}

std::string read_file(const std::string& path) {
    // Binary mode keeps line-end bytes as they are on Windows. A file that cannot be opened reads
    // as an empty string, so the comparison in the test fails.
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Runs `work` on a thread of its own while this thread serves the loopback server.
template <typename Work> auto on_worker(Work work) {
    // The launch policy is needed: a deferred task would run only inside get(), and the polling
    // below would wait for it in vain.
    auto future = std::async(std::launch::async, std::move(work));
    const QDeadlineTimer deadline(20000);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Also rethrows on the test's thread whatever `work` threw.
    return future.get();
}

class ReleaseFetcherTest : public ::testing::Test {
protected:
    ReleaseFetcherTest() {
        // The port is known only now that the server is listening, so every address in the listing
        // has to be built here.
        const QByteArray base = server.base();
        // At 256 KiB a read, 700000 bytes need at least three: 262144, 262144 and 175712.
        body = installer(700000); // several reads of 256 KiB
        server.routes["/dl/ZentavoHQ-Server-Setup-1.3.0.exe"] = answer("200 OK", body);
        // The signature covers the exact bytes served above, made with the key whose public half
        // is put in the environment below.
        server.routes["/dl/ZentavoHQ-Server-Setup-1.3.0.exe.sig"] =
            answer("200 OK", QByteArray::fromStdString(key.sign(body.toStdString())));
        const std::string listing =
            nlohmann::ordered_json::array(
                {{{"tag_name", "v1.3.0"},
                  {"draft", false},
                  {"prerelease", false},
                  {"body", "Faster tiles."},
                  {"assets",
                   {{{"name", "ZentavoHQ-Server-Setup-1.3.0.exe"},
                     {"browser_download_url",
                      (base + "/dl/ZentavoHQ-Server-Setup-1.3.0.exe").toStdString()},
                     {"size", body.size()}},
                    {{"name", "ZentavoHQ-Server-Setup-1.3.0.exe.sig"},
                     {"browser_download_url",
                      (base + "/dl/ZentavoHQ-Server-Setup-1.3.0.exe.sig").toStdString()},
                     {"size", 64}}}}}})
                .dump();
        // "releases" stands twice because the repository the test asks for is itself
        // "ZentavoHQ/releases".
        server.routes["/api/repos/ZentavoHQ/releases/releases?per_page=50"] = answer(
            "200 OK", QByteArray::fromStdString(listing), {{"Content-Type", "application/json"}});
        // Set in the constructor so that it is in place when a test body makes the default
        // fetcher. The http scheme in this address is also what permits plain HTTP.
        qputenv("ZENTAVOHQ_RELEASE_API", base + "/api");
        qputenv("ZENTAVOHQ_UPDATE_PUBLIC_KEY", QByteArray::fromStdString(key.public_base64()));
    }
    ~ReleaseFetcherTest() override {
        // The environment belongs to the whole process, so the variables are removed before other
        // tests run.
        qunsetenv("ZENTAVOHQ_RELEASE_API");
        qunsetenv("ZENTAVOHQ_UPDATE_PUBLIC_KEY");
    }

    std::string url(const QByteArray& path) const { return (server.base() + path).toStdString(); }

    LoopbackServer server;
    SigningKey key;
    QByteArray body;
    TempDir temp;
};

TEST_F(ReleaseFetcherTest, ChecksAndDownloadsFromALoopbackReleaseServiceOnAWorkerThread) {
    core::ModuleUpdater updater(hub::default_release_fetcher().fetchers());
    const std::string dest = temp.file_std("ZentavoHQ-Server-Setup-1.3.0.exe");
    std::vector<int> progress;
    const auto [check, downloaded] = on_worker([&] {
        const core::CheckResult found =
            updater.check_for_update("ZentavoHQ/releases", "1.2.10", "Server-Setup");
        // Everything but the destination comes from the check's answer, so the address, size and
        // signature address in the listing are tested along with the download.
        const bool ok =
            updater.download(found.info.url, dest, found.info.size, found.info.signature_url,
                             [&progress](int p) { progress.push_back(p); }, {});
        return std::make_pair(found, ok);
    });
    ASSERT_EQ(check.kind, core::CheckResult::Kind::update);
    EXPECT_EQ(check.info.version, "v1.3.0");
    EXPECT_EQ(check.info.notes, "Faster tiles.");
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(read_file(dest), body.toStdString());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // The check asks for the listing first. Request 1 belongs to the download, whether that is the
    // installer or its signature. The assertion is fatal because the lines below index the list.
    ASSERT_GE(server.requests.size(), 3);
    EXPECT_TRUE(server.requests[0].contains("\r\nUser-Agent: vorovedov-ezaziva"));
    EXPECT_TRUE(server.requests[0].contains("\r\nAccept: application/vnd.github+json"));
    EXPECT_TRUE(server.requests[1].contains("\r\nUser-Agent: vorovedov-ezaziva"));
}

TEST_F(ReleaseFetcherTest, StreamsABodyWithoutContentLengthAndFollowsRedirects) {
    server.routes["/no-length.exe"] = answer("200 OK", body, {}, false);
    // A redirect with a body of its own, whose length must not stick to the final response.
    server.routes["/moved.exe"] =
        answer("302 Found", "<a href=/no-length.exe>moved</a>", {{"Location", "/no-length.exe"}});
    // The argument permits plain HTTP, which this server speaks.
    const hub::ReleaseFetcher fetcher(true);
    auto stream = fetcher.fetch_stream(url("/moved.exe"));
    // The redirect carried a length for its own short body; the final response has none, and that
    // is what the stream must report.
    EXPECT_EQ(stream->header("Content-Length"), std::nullopt);
    std::string received;
    // An empty chunk marks the end of the body.
    for (std::string chunk = stream->read(core::DOWNLOAD_READ_SIZE); !chunk.empty();
         chunk = stream->read(core::DOWNLOAD_READ_SIZE)) {
        EXPECT_LE(chunk.size(), core::DOWNLOAD_READ_SIZE);
        received += chunk;
    }
    EXPECT_EQ(received, body.toStdString());
}

TEST_F(ReleaseFetcherTest, FailuresAreFetchErrors) {
    server.routes["/not-json"] = answer("200 OK", "{oops");
    server.routes["/broken"] = answer("500 Internal Server Error", "{}");
    server.routes["/silent"] = answer("200 OK", "", {}, true, true);
    // Each answer points back at the same target, so the fetch ends only if the fetcher itself
    // gives up.
    server.routes["/loop"] = answer("302 Found", "", {{"Location", "/loop"}});
    // Limits of 300 ms make the silent route fail quickly.
    const hub::ReleaseFetcher fetcher(true, std::chrono::milliseconds(300),
                                      std::chrono::milliseconds(300));
    for (const char* path : {"/missing", "/not-json", "/broken", "/silent", "/loop"})
        EXPECT_THROW(fetcher.fetch_json(url(path)), core::FetchError) << path;
    // "/not-json" is missing here on purpose: a stream does not parse its body, so "{oops" is as
    // good as any other content.
    for (const char* path : {"/missing", "/broken", "/silent", "/loop"})
        EXPECT_THROW(fetcher.fetch_stream(url(path)), core::FetchError) << path;
}

TEST_F(ReleaseFetcherTest, PlainHttpOnlyWhenTheApiAddressSaysSo) {
    // Replaces the fixture's loopback address before the fetcher is made; with https here, plain
    // HTTP is to be refused.
    qputenv("ZENTAVOHQ_RELEASE_API", QByteArray("https://api.github.com"));
    const hub::ReleaseFetcher strict = hub::default_release_fetcher();
    const auto seen = server.requests.size();
    EXPECT_THROW(strict.fetch_json(url("/api/repos/ZentavoHQ/releases/releases?per_page=50")),
                 core::FetchError);
    EXPECT_THROW(strict.fetch_stream(url("/dl/ZentavoHQ-Server-Setup-1.3.0.exe")),
                 core::FetchError);
    // Lets the server take up any connection that was attempted. Without this the count could stay
    // the same merely because the server had not had its turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests.size(), seen) << "a refused address is never contacted";

    const hub::ReleaseFetcher loopback(true);
    // Permission for plain HTTP does not extend to other schemes. Qt's network access can open
    // file: and data: addresses by itself, so the fetcher has to refuse them.
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x.exe", "data:,MZ", ""})
        EXPECT_THROW(loopback.fetch_stream(address), core::FetchError) << address;
}

// A self-signed certificate for the given subjectAltName ("IP:127.0.0.1", "DNS:...").
std::pair<QSslCertificate, QSslKey> self_signed(const char* alt_name) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    // Versions are stored counting from zero, so 2 means version 3, the one that may carry
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago, so a small clock difference does not make it not yet valid, until
    // an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("zentavo test"), -1, -1, 0);
    // Issuer and subject are the same name, and the key signs its own certificate below.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    // The first extension names the host that the client compares with the address; the second
    // marks the certificate as an authority, so it can be added to the trusted ones.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, alt_name},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // Stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert.get(), key.get(), EVP_sha256());

    // Collects what an OpenSSL writer puts out. The data pointer belongs to the memory BIO, so the
    // bytes are copied into the result before the BIO is freed.
    const auto pem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, length);
    };
    const QByteArray cert_pem = pem([&](BIO* bio) { PEM_write_bio_X509(bio, cert.get()); });
    const QByteArray key_pem = pem([&](BIO* bio) {
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    // PEM text carries the pair from OpenSSL's types to Qt's; QSslKey has to be told the
    // algorithm.
    return {QSslCertificate(cert_pem), QSslKey(key_pem, QSsl::Ec)};
}

std::unique_ptr<LoopbackServer> https_server(const QSslCertificate& certificate,
                                             const QSslKey& key) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // Done before LoopbackServer starts to listen, so the first connection already finds the
    // certificate and key.
    server->setSslConfiguration(tls);
    auto loopback = std::make_unique<LoopbackServer>(std::move(server), "https");
    loopback->routes["/releases"] = answer("200 OK", "[]");
    return loopback;
}

// Trusts `certificate` as an authority for the life of the object.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QSslCertificate& certificate)
        : saved_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration trusting = saved_;
        trusting.addCaCertificate(certificate);
        // The default configuration is shared by the whole process, so the trust reaches fetchers
        // made earlier too. Objects of this class that overlap must end in reverse order, since
        // each puts back what it found.
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(saved_); }

private:
    QSslConfiguration saved_;
};

TEST(ReleaseFetcherTls, VerifiesTheCertificateAndTheHostName) {
    // Without TLS support every fetch would throw, and the refusals below would pass for the wrong
    // reason.
    ASSERT_TRUE(QSslSocket::supportsSsl());
    // Made before any authority is trusted, so the fetch that succeeds below shows that trust is
    // looked up at the time of the fetch.
    const hub::ReleaseFetcher fetcher(false, std::chrono::seconds(5));

    const auto [certificate, key] = self_signed("IP:127.0.0.1");
    const auto server = https_server(certificate, key);
    const std::string address = (server->base() + "/releases").toStdString();
    EXPECT_THROW(fetcher.fetch_json(address), core::FetchError) << "an unknown authority";
    {
        // Same server and same address as the refused fetch above; the added authority is the one
        // difference. The block ends the trust before the next part.
        const TrustedAuthority trusted(certificate);
        EXPECT_EQ(fetcher.fetch_json(address), nlohmann::ordered_json::array());
    }

    const auto [elsewhere, elsewhere_key] = self_signed("DNS:updates.zentavo.invalid");
    const auto wrong_host = https_server(elsewhere, elsewhere_key);
    // With the authority trusted, what remains to refuse is the name: the certificate is for
    // updates.zentavo.invalid and the address is 127.0.0.1.
    const TrustedAuthority trusted(elsewhere);
    EXPECT_THROW(fetcher.fetch_json((wrong_host->base() + "/releases").toStdString()),
                 core::FetchError)
        << "a trusted certificate for another host";
}

} // namespace
