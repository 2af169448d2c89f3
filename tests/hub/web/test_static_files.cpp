// The pages' and static files' validators, the cache policy of every kind of answer, and the app
// manifest with its icons, against the real server on loopback.
#include "hub/web/api.h"
#include "hub/web/conditional_get.h"
#include "support/temp_dir.h"
#include "web_harness.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;
using zentavo::web::is_not_modified;
using zentavo::web::Validators;
using zentavo::web::validators_of;

namespace {

// 6 November 1994, 08:49:37 UTC.
const QDateTime MODIFIED = QDateTime::fromSecsSinceEpoch(784111777, QTimeZone::utc());

// Width and height from a PNG's header chunk.
std::pair<int, int> png_size(const std::string& bytes) {
    // A PNG has 8 signature bytes, then the first chunk's length and type at 4 bytes each, so
    // width starts at 16 and height ends at 24. Anything shorter or without the letters gives 0 by
    // 0, which matches no expected size.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto big_endian = [&](std::size_t at) {
        int value = 0;
        // The cast matters where char is signed: a width of 192 is the bytes 0, 0, 0, 0xC0, and
        // the last would otherwise count as -64. For 512 the last two bytes are 2 and 0, giving 2
        // * 256 + 0.
        for (std::size_t i = 0; i < 4; ++i)
            value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

// A static folder of the test's own, whose files' bytes and times it sets.
class StaticFiles : public ::testing::Test {
protected:
    // Runs after both members are built, so the app and the folder exist by now.
    StaticFiles() { hub.app->set_static_dir(folder.path()); }

    // Replaces the whole file. The default time lets two writes differ in bytes but not in date. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void write(const char* name, const QByteArray& content, const QDateTime& modified = MODIFIED) {
        QFile file(folder.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.flush(); // so that closing writes nothing after the time is set
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    // Each header in the text must end with its own CR LF, because http_request puts it as it
    // stands before the blank line. Every call opens a new connection.
    HttpReply get_with(const std::string& path, const std::string& headers) {
        return hub.request(http_request("GET", path, "", "", headers));
    }

    WebHub hub;
    TempDir folder;
};

} // namespace

TEST(ConditionalGet, TheBrowsersConditionsAgainstTheFile) {
    const Validators file = validators_of("body", MODIFIED);
    // The cases below are built around this exact date, so the test stops here if it differs.
    ASSERT_EQ(file.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
    const QByteArray tag = file.etag;
    // A tag condition, when present, settles the matter and the date is not consulted. A date
    // counts only in the exact form the server sends, and anything else is treated as no
    // condition, so the file is sent.
    const struct {
        const char* what;
        QByteArray if_none_match;
        QByteArray if_modified_since;
        bool not_modified;
    } cases[] = {
        {"the tag", tag, "", true},
        {"the tag, weak", "W/" + tag, "", true},
        {"the tag second in a list", "\"other\", " + tag, "", true},
        {"any tag", "*", "", true},
        {"another tag decides even with a date that would match", "\"other\"",
         "Sun, 06 Nov 1994 08:49:37 GMT", false},
        {"the tag without its quotes", tag.mid(1, tag.size() - 2), "", false},
        {"the date itself", "", "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {"a later date", "", "Mon, 07 Nov 1994 00:00:00 GMT", true},
        {"a second before", "", "Sun, 06 Nov 1994 08:49:36 GMT", false},
        {"another date format", "", "Sunday, 06-Nov-94 08:49:37 GMT", false},
        {"a date in another zone", "", "Sun, 06 Nov 1994 08:49:37 +0200", false},
        {"no date at all", "", "yesterday", false},
        {"no condition", "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_not_modified(file, c.if_none_match, c.if_modified_since), c.not_modified)
            << c.what;
}

TEST(ConditionalGet, TheTagIsStrongAndFollowsTheBytesAlone) {
    const QByteArray tag = validators_of("body", MODIFIED).etag;
    // Beginning with a quote rules out the weak form, which begins with W/.
    EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 20) << tag.constData();
    // Same bytes three days later keep the tag; one changed letter at the same time does not.
    EXPECT_EQ(validators_of("body", MODIFIED.addDays(3)).etag, tag);
    EXPECT_NE(validators_of("bodY", MODIFIED).etag, tag);
}

TEST_F(StaticFiles, AnUnchangedFileIs304AndAChangedOneIsSentAgain) {
    write("app.js", "let a = 1;");
    const HttpReply first = hub.get("/static/app.js");
    ASSERT_EQ(first.status, 200);
    // The tag keeps its quotes, so it can go back in If-None-Match unchanged.
    const std::string tag = first.header("etag");
    EXPECT_EQ(first.header("last-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(first.header("cache-control"), "no-cache");

    const HttpReply again = get_with("/static/app.js", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    // header() gives an empty string for a missing header. A length here would also make the test
    // client wait for body bytes that a 304 does not carry.
    EXPECT_EQ(again.header("content-length"), "");
    EXPECT_EQ(again.header("etag"), tag);
    EXPECT_EQ(again.header("cache-control"), "no-cache");
    EXPECT_EQ(
        get_with("/static/app.js", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n").status,
        304);

    // The hub is updated: the same name, new bytes, the old validators.
    write("app.js", "let a = 2;");
    // The new content has the same length and modification time as the old, so only a tag made
    // from the bytes can tell them apart.
    const HttpReply updated = get_with("/static/app.js", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(updated.status, 200);
    EXPECT_EQ(updated.body, "let a = 2;");
    EXPECT_NE(updated.header("etag"), tag);
    // A copy older than the file is sent again.
    write("app.js", "let a = 3;", MODIFIED.addSecs(60));
    // The file now dates from 08:50:37, a minute after the date the client names.
    EXPECT_EQ(
        get_with("/static/app.js", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n").body,
        "let a = 3;");
}

// A 304 on a kept-alive connection has no body: the next answer is the next request's.
TEST_F(StaticFiles, A304LeavesTheConnectionReadyForTheNextRequest) {
    write("index.html", "<p>hub</p>");
    const std::string tag = hub.get("/").header("etag");
    // One connection carries both requests below, whereas hub.get opens a new one each time.
    HttpConnection connection(hub.port);
    EXPECT_EQ(connection.request(http_request("GET", "/", "", "", "If-None-Match: " + tag + "\r\n"))
                  .status,
              304);
    const HttpReply next = connection.request(http_request("GET", "/"));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "<p>hub</p>");
}

TEST(WebHeaders, EachKindOfAnswerCarriesItsCachePolicy) {
    WebHub hub;
    const std::string cookie = hub.login();
    // The requests run in the order listed while the table is built. The row for /api/me leaves
    // out the cookie to get its 401, and /api/today takes only GET and HEAD, hence the 405 for a
    // POST.
    const struct {
        const char* what;
        HttpReply reply;
        const char* cache_control;
    } answers[] = {
        {"page", hub.get("/"), "no-cache"},
        {"login page", hub.get("/login"), "no-cache"},
        {"static file", hub.get("/static/app.css"), "no-cache"},
        {"api answer", hub.get("/api/state", cookie), "no-store"},
        {"api 401", hub.get("/api/me"), "no-store"},
        {"api 404", hub.get("/api/nothing", cookie), "no-store"},
        {"api 405", hub.post("/api/today", "{}", cookie), "no-store"},
        {"static 404", hub.get("/static/missing.js"), ""},
        {"redirect", hub.get("/reports"), ""},
    };
    for (const auto& [what, reply, cache_control] : answers) {
        // Status 0 means no complete answer arrived; without this check the rows that expect no
        // header would pass on a dead connection.
        EXPECT_NE(reply.status, 0) << what;
        EXPECT_EQ(reply.header("cache-control"), cache_control) << what;
        // header() returns a single value, so the count is what catches a header sent twice, or
        // one sent empty where none is expected.
        EXPECT_EQ(reply.headers.count("cache-control"), cache_control[0] ? 1u : 0u) << what;
    }
}

TEST(WebManifest, InstallsTheCompanionWithItsIcons) {
    WebHub hub;
    const HttpReply reply = hub.get("/static/manifest.webmanifest");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "application/manifest+json");
    const web::Json manifest = web::Json::parse(reply.body);
    EXPECT_EQ(manifest["name"], "ZentavoHQ");
    EXPECT_EQ(manifest["short_name"], "ZentavoHQ");
    EXPECT_EQ(manifest["start_url"], "/");
    EXPECT_EQ(manifest["scope"], "/");
    EXPECT_EQ(manifest["display"], "standalone");
    // Seven characters is the length of a colour written as # and six hex digits; only the length
    // is checked.
    for (const char* colour : {"background_color", "theme_color"})
        EXPECT_EQ(manifest[colour].get<std::string>().size(), 7u) << colour;

    int maskable = 0;
    std::vector<std::string> sizes;
    for (const web::Json& icon : manifest["icons"]) {
        const std::string size = icon["sizes"];
        sizes.push_back(size);
        // Adds 1 for a match and 0 otherwise; an icon without a purpose counts as an empty one.
        maskable += icon.value("purpose", "") == "any maskable";
        EXPECT_EQ(icon["type"], "image/png") << size;
        const HttpReply image = hub.get(icon["src"].get<std::string>());
        EXPECT_EQ(image.header("content-type"), "image/png") << size;
        const auto [width, height] = png_size(image.body);
        // The size the manifest declares must be the size in the image's own header, so 192 and
        // 192 must read "192x192".
        EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), size);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"192x192", "512x512"}));
    EXPECT_EQ(maskable, 1);
    // This icon is fetched by its path, apart from the manifest's list, so it needs its own check.
    EXPECT_EQ(png_size(hub.get("/static/apple-touch-icon.png").body), std::make_pair(180, 180));
}
