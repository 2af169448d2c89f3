// The access check, the login cookie and its lifetime, logout, the failed-login throttle and the
// headers every answer carries, against the real server on loopback.
#include "hub/web/api.h"
#include "web_harness.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// Reads the page from the source tree, so a body is compared with the very bytes in the
// repository. The file is opened without text mode, which keeps line endings as they are. A file
// that cannot be opened fails the test by name, and the comparison then runs against an empty
// string.
std::string static_file(const char* name) {
    QFile file(QString(ZENTAVO_SOURCE_ROOT) + "/hub/web/static/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

// Uses EXPECT throughout, so one wrong header does not hide the others, and `what` names the
// answer that failed. The policy is searched for single directives and may hold more. The last
// check alone would also pass on an empty policy; the two before it rule that out.
void expect_security_headers(const HttpReply& reply, const std::string& what) {
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff") << what;
    EXPECT_EQ(reply.header("x-frame-options"), "DENY") << what;
    EXPECT_EQ(reply.header("referrer-policy"), "no-referrer") << what;
    const std::string policy = reply.header("content-security-policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << what;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << what;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << what;
}

// The password is pasted into the JSON text without escaping, so OPERATOR_PASSWORD must hold no
// quote or backslash.
const std::string LOGIN_BODY =
    std::string(R"({"user":"admin","password":")") + OPERATOR_PASSWORD + "\"}";

} // namespace

TEST(WebAccess, WithoutCookie_ApiIs401_PagesRedirect_PublicPathsServe) {
    WebHub hub;
    const HttpReply state = hub.get("/api/state");
    EXPECT_EQ(state.status, 401);
    EXPECT_EQ(state.body, R"({"error":"unauthorized"})");
    EXPECT_EQ(state.header("content-type"), "application/json; charset=utf-8");
    // A path that does not exist also gets 401, not 404: without a cookie the answer does not tell
    // which API paths there are.
    EXPECT_EQ(hub.get("/api/unknown").status, 401);
    EXPECT_EQ(hub.post("/api/logout", "").status, 401);
    EXPECT_EQ(hub.post("/api/pc/1/action", R"({"action":"lock"})").status, 401);

    // The public paths match exactly. "/index.html" and a bare "/static" are not public although
    // "/" and "/static/app.js" are, and the doubled slash makes "//api/state" a page that
    // redirects, not an API path that answers 401.
    for (const char* path : {"/reports", "/index.html", "/static", "//api/state"}) {
        const HttpReply page = hub.get(path);
        EXPECT_EQ(page.status, 302) << path;
        EXPECT_EQ(page.header("location"), "/login") << path;
    }

    // The page itself needs no cookie; the data it shows comes from the API, which does.
    const HttpReply index = hub.get("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(index.body, static_file("index.html"));
    const HttpReply login = hub.get("/login");
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(login.body, static_file("login.html"));
    const HttpReply script = hub.get("/static/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body, static_file("app.js"));
    EXPECT_EQ(hub.get("/static/app.css").header("content-type"), "text/css; charset=utf-8");
}

TEST(WebAccess, EveryAnswerCarriesTheSecurityHeaders) {
    WebHub hub;
    const std::string cookie = hub.login();
    // One hub produces all the answers, in the order written. The single failed login stays far
    // below the ten that block an address. The 413 request announces 999999 bytes but sends none,
    // so the refusal has to come from the declared length alone.
    const struct {
        std::string what;
        HttpReply reply;
    } answers[] = {
        {"page", hub.get("/")},
        {"static file", hub.get("/static/app.css")},
        {"401", hub.get("/api/state")},
        {"302", hub.get("/reports")},
        {"404", hub.get("/static/missing.js")},
        {"state", hub.get("/api/state", cookie)},
        {"400", hub.post("/api/pc/abc/action", "{}", cookie)},
        {"failed login", hub.post("/api/login", R"({"user":"admin","password":"x"})")},
        {"413", hub.request("POST /api/login HTTP/1.1\r\nContent-Length: 999999\r\n\r\n")},
    };
    for (const auto& [what, reply] : answers) {
        // Zero is no HTTP status, so this tells a reply that never came from one that merely lacks
        // a header.
        EXPECT_NE(reply.status, 0) << what;
        expect_security_headers(reply, what);
    }
}

TEST(WebAccess, Login_SetsASessionCookieWithTheRightAttributes) {
    WebHub hub;
    const HttpReply wrong = hub.post("/api/login", R"({"user":"admin","password":"nope"})");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.body, R"({"error":"invalid credentials"})");
    EXPECT_EQ(wrong.header("set-cookie"), "");
    // The user name is case-sensitive: "Admin" with the correct password is refused like a wrong
    // password.
    EXPECT_EQ(hub.post("/api/login",
                       std::string(R"({"user":"Admin","password":")") + OPERATOR_PASSWORD + "\"}")
                  .status,
              401);
    // An empty object is valid JSON, so it counts as wrong credentials (401) and not as a bad body
    // (400).
    EXPECT_EQ(hub.post("/api/login", "{}").status, 401);

    const HttpReply right = hub.post("/api/login", LOGIN_BODY);
    EXPECT_EQ(right.status, 200);
    EXPECT_EQ(right.body, R"({"ok":true})");
    const std::string set_cookie = right.header("set-cookie");
    const std::string prefix = "zentavo_session=";
    // rfind with position 0 matches at the very start only. It is an ASSERT because the cut below
    // relies on the prefix being there.
    ASSERT_EQ(set_cookie.rfind(prefix, 0), 0u) << set_cookie;
    const std::string token =
        set_cookie.substr(prefix.size(), set_cookie.find(';') - prefix.size());
    // The key is made from the hub's signing key and the stored password hash, so the token can be
    // checked here without the server. A valid token yields the user name it was issued for.
    EXPECT_EQ(web::verify_token(
                  web::login_key(hub.signing_key, hub.store.get_setting("admin_pass_hash", "")),
                  token, hub.now),
              "admin");
    // Compares the whole rest of the header, so an added attribute such as Max-Age fails too.
    // Without an expiry the browser keeps the cookie for its session, and the token carries its
    // own time limit.
    EXPECT_EQ(set_cookie.substr(set_cookie.find(';')), "; HttpOnly; Path=/; SameSite=Lax");
}

TEST(WebAccess, Login_BodyThatIsNotAJsonObjectIsRefusedWithAReason) {
    WebHub hub;
    // Three kinds of refusal: text that does not parse, a number beyond the range of a double
    // (1e999), and valid JSON whose top level is not an object.
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"not json", "the request body is not valid JSON"},
        {"", "the request body is not valid JSON"},
        {R"({"user":"admin","password":1e999})",
         "the request body holds a number too large to read"},
        {"[1,2]", "the request body must be a JSON object"},
        {"\"admin\"", "the request body must be a JSON object"},
        {"null", "the request body must be a JSON object"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = hub.post("/api/login", c.body);
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(web::Json::parse(reply.body), web::Json({{"error", c.error}})) << c.body;
        EXPECT_EQ(reply.header("set-cookie"), "") << c.body;
    }
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).status, 200);
}

TEST(WebAccess, Cookie_RefusedOnceThePasswordChanges) {
    WebHub hub;
    const std::string before = hub.login();
    ASSERT_EQ(hub.get("/api/state", before).status, 200);
    // One minute is far inside the token's twelve hours, so the refusals below come from the new
    // password hash and not from age.
    hub.now += 60;
    // What the console's settings page stores when the operator sets a new password.
    hub.store.set_setting("admin_pass_hash",
                          core::hash_password("a new counter pass", std::nullopt, 1000));
    EXPECT_EQ(hub.get("/api/state", before).status, 401);
    EXPECT_EQ(hub.get("/reports", before).status, 302);
    EXPECT_EQ(hub.post("/api/pc/1/action", R"({"action":"lock"})", before).status, 401);
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).status, 401) << "the old password is gone";

    const HttpReply again =
        hub.post("/api/login", R"({"user":"admin","password":"a new counter pass"})");
    ASSERT_EQ(again.status, 200);
    // Keeps the name=value part before the first semicolon, which is what a browser sends back.
    const std::string after =
        again.header("set-cookie").substr(0, again.header("set-cookie").find(';'));
    EXPECT_EQ(hub.get("/api/state", after).status, 200);
    EXPECT_EQ(hub.get("/api/state", before).status, 401);
}

TEST(WebAccess, Cookie_ValidForTwelveHoursAndOneSecondTolerance) {
    WebHub hub;
    const std::string cookie = hub.login();
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
    // With a valid cookie the unknown page is a plain 404; without one it redirects. The pair 404
    // and 302 therefore shows whether the access check let the request through.
    EXPECT_EQ(hub.get("/reports", cookie).status, 404);
    // Twelve hours are 43200 s. At exactly that age the token still works, and one second later it
    // is refused.
    hub.now = T0 + 43200.0;
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
    hub.now = T0 + 43201.0;
    EXPECT_EQ(hub.get("/api/state", cookie).status, 401);
    EXPECT_EQ(hub.get("/reports", cookie).status, 302);
    hub.now = T0 - 2.0; // a clock put back: the token is from the future
    EXPECT_EQ(hub.get("/api/state", cookie).status, 401);
}

TEST(WebAccess, Cookie_RefusedAfterARestartOfTheHub) {
    WebHub hub;
    const std::string cookie = hub.login();
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
    // The password stays the same here, so the restart alone is what makes the old cookie useless.
    hub.start_web();
    EXPECT_EQ(hub.get("/api/state", cookie).status, 401);
    EXPECT_EQ(hub.get("/api/state", hub.login()).status, 200);
}

TEST(WebAccess, Cookie_FoundAmongOthersAndInSeveralHeaders) {
    WebHub hub;
    const std::string cookie = hub.login();
    // The cookie must be found after a semicolon as well as between commas.
    const std::string forms[] = {
        "theme=dark; " + cookie,
        "theme=dark, " + cookie + ", other=1",
    };
    for (const std::string& form : forms)
        EXPECT_EQ(hub.get("/api/state", form).status, 200) << form;
    const HttpReply two_headers = hub.request(
        "GET /api/state HTTP/1.1\r\nCookie: theme=dark\r\nCookie: " + cookie + "\r\n\r\n");
    EXPECT_EQ(two_headers.status, 200);
    EXPECT_EQ(hub.get("/api/state", "zentavo_session=garbage").status, 401);
    // "zentavo_session=" is 16 characters long, so substr(16) is the bare, valid token. It is
    // refused because the cookie's name has to match in full, not just at its end.
    EXPECT_EQ(hub.get("/api/state", "xzentavo_session=" + cookie.substr(16)).status, 401);
}

TEST(WebAccess, Logout_DeletesTheCookieButTheTokenStaysValid) {
    WebHub hub;
    const std::string cookie = hub.login();
    const HttpReply out = hub.post("/api/logout", "", cookie);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, R"({"ok":true})");
    const std::string set_cookie = out.header("set-cookie");
    // An empty value with Max-Age=0 makes the browser drop the cookie. The path must equal the one
    // set at login, as browsers tell cookies apart by path too.
    EXPECT_EQ(set_cookie.rfind("zentavo_session=;", 0), 0u) << set_cookie;
    EXPECT_NE(set_cookie.find("Max-Age=0"), std::string::npos);
    EXPECT_NE(set_cookie.find("Path=/"), std::string::npos);
    EXPECT_EQ(hub.get("/api/state", cookie).status, 200);
}

TEST(WebAccess, HeadGetsTheHeadersWithoutABody) {
    WebHub hub;
    HttpConnection connection(hub.port);
    // Content-Length gives the size a GET would send although no body follows, so the reader must
    // not wait for those bytes.
    const HttpReply head = connection.request("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(static_file("index.html").size()));
    EXPECT_EQ(head.body, "");
    // Nothing else followed the head on the connection: the next answer is the next request's.
    const HttpReply next = connection.request("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(next.status, 401);
    EXPECT_EQ(next.body, R"({"error":"unauthorized"})");
}

TEST(WebAccess, WrongMethodOnAKnownPath) {
    WebHub hub;
    // The cookie is needed for the last two requests, which would otherwise stop at 401 before the
    // method is looked at.
    const std::string cookie = hub.login();
    EXPECT_EQ(hub.request(http_request("GET", "/api/login")).status, 405);
    EXPECT_EQ(hub.post("/api/state", "{}", cookie).status, 405);
    EXPECT_EQ(hub.get("/api/pc/1/action", cookie).status, 405);
}

TEST(WebAccess, TenFailedLoginsBlockTheAddressForFifteenMinutes) {
    WebHub hub;
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(hub.post("/api/login", R"({"user":"admin","password":"guess"})").status, 401);
    // A success clears the count.
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).status, 200);
    // The tenth failure is itself still answered with 401; the block shows from the next attempt
    // on. Had the success above not cleared the count, the second of these would already get 429.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(hub.post("/api/login", R"({"user":"admin","password":"guess"})").status, 401);

    // The correct password is refused as well while the block lasts.
    const HttpReply blocked = hub.post("/api/login", LOGIN_BODY);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body, R"({"error":"too many failed logins; try again later"})");
    EXPECT_EQ(blocked.header("set-cookie"), "");
    EXPECT_EQ(blocked.header("retry-after"), "900");
    // The wait counts down in whole seconds, rounded up so that a client never comes too early.
    hub.now = T0 + 0.5;
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).header("retry-after"), "900");
    hub.now = T0 + 899.0;
    const HttpReply last = hub.post("/api/login", LOGIN_BODY);
    EXPECT_EQ(last.status, 429);
    EXPECT_EQ(last.header("retry-after"), "1");
    // The block ends exactly 900 s after the failures. The refused attempts in between, at 0.5 s
    // and 899 s, did not prolong it.
    hub.now = T0 + 900.0;
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).status, 200);
}

TEST(WebAccess, FailuresSpreadOverMoreThanFifteenMinutesDoNotBlock) {
    WebHub hub;
    for (int i = 0; i < 10; ++i) {
        hub.now = T0 + i * 101.0; // the 10th comes 909 s after the 1st
        EXPECT_EQ(hub.post("/api/login", R"({"user":"admin","password":"guess"})").status, 401);
    }
    // The clock is now at 910 s, so the 900 s window reaches back to 10 s. The failure at 0 s has
    // dropped out, and those from 101 s to 909 s remain.
    hub.now += 1.0;
    // Only 9 failures lie within the window: still allowed to try.
    EXPECT_EQ(hub.post("/api/login", LOGIN_BODY).status, 200);
}
