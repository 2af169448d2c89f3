// The live stream of GET /api/events over real loopback connections: the whole state first,
// then one event per changed tile, the whole state again when the list itself changes, signs of
// life in between, and the bounds that keep streams from crowding out everyone else.
#include "hub/web/api.h"
#include "hub/web/tile_changes.h"
#include "web_harness.h"

#include <QElapsedTimer>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// One block of the stream. A field stays empty when its line is missing, and a second data line
// would replace the first, so the client relies on data that fits on one line.
struct StreamEvent {
    std::string name;
    std::string data;
};

// A phone's open stream: the answer head, then the events as they arrive.
class EventClient {
public:
    // The reader is attached before connecting, so no bytes are missed. The constructor returns
    // once the head is parsed, the connection has ended or the time is up; after a failure head()
    // holds its initial values, which is why tests check the status or wait for the first event.
    EventClient(int port, const std::string& cookie) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { _take(socket_.readAll()); });
        socket_.connectToHost("127.0.0.1", quint16(port));
        if (!socket_.waitForConnected(WEB_WAIT_MS))
            return;
        socket_.write(QByteArray::fromStdString(http_request("GET", "/api/events", "", cookie)));
        (void)QTest::qWaitFor([this] { return head_done_ || !is_open(); }, WEB_WAIT_MS);
    }

    const HttpReply& head() const { return head_; }
    bool is_open() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    bool wait_closed(int timeout_ms = WEB_WAIT_MS) {
        return QTest::qWaitFor([this] { return !is_open(); }, timeout_ms);
    }
    void close() { socket_.abort(); }
    void send_raw(const std::string& bytes) { socket_.write(bytes.data(), qint64(bytes.size())); }
    const std::string& preamble() const { return preamble_; }

    // The next event, waiting for it; none when none came in time.
    std::optional<StreamEvent> next(int timeout_ms = WEB_WAIT_MS) {
        if (events_.empty() && !QTest::qWaitFor([this] { return !events_.empty(); }, timeout_ms))
            return std::nullopt;
        StreamEvent event = events_.front();
        events_.pop_front();
        return event;
    }
    // The next event with this name; the others before it are dropped.
    std::optional<StreamEvent> next_named(const std::string& name, int timeout_ms = WEB_WAIT_MS) {
        QElapsedTimer clock;
        clock.start();
        while (const auto event = next(std::max<int>(0, timeout_ms - int(clock.elapsed()))))
            if (event->name == name)
                return event;
        return std::nullopt;
    }
    // Every event that arrives within the time.
    std::vector<StreamEvent> collect(int ms) {
        QTest::qWait(ms);
        std::vector<StreamEvent> all(events_.begin(), events_.end());
        events_.clear();
        return all;
    }

private:
    // TCP keeps no message bounds: one read may end in the middle of a line or carry several
    // events. Everything therefore goes through the buffer, and what is incomplete stays there for
    // the next call.
    void _take(const QByteArray& bytes) {
        buffer_ += bytes.toStdString();
        if (!head_done_) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            _parse_head(buffer_.substr(0, end));
            // Only the head and its blank line go. The first events may have come in the same
            // read, and the loop below picks them up.
            buffer_.erase(0, end + 4);
            head_done_ = true;
        }
        for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
            const std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            StreamEvent event;
            std::size_t at = 0;
            while (at <= block.size()) {
                // The last line of a block has no line break, so the search fails and the end is
                // clamped to the block's size. For "event: pc\ndata: {}", 18 characters long, the
                // lines end at 9 and 18; the next start is 19, which stops the loop.
                const std::size_t line_end = std::min(block.find('\n', at), block.size());
                const std::string line = block.substr(at, line_end - at);
                at = line_end + 1;
                if (line.rfind("event: ", 0) == 0)
                    event.name = line.substr(7);
                else if (line.rfind("data: ", 0) == 0)
                    event.data = line.substr(6);
            }
            // A block without an event name is kept as text whenever it arrives, even between
            // events. Comparing preamble() late in a stream therefore also covers unnamed text
            // sent after the start.
            if (event.name.empty())
                preamble_ += block + "\n\n";
            else
                events_.push_back(event);
        }
    }

    void _parse_head(const std::string& head) {
        const QList<QByteArray> lines = QByteArray::fromStdString(head).split('\n');
        // The status is the second word of the first line; a line without one gives 0 rather than
        // an access past the end.
        head_.status = lines[0].split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines were split at '\n' alone, so trimming also removes the '\r' left at the end.
            // Names are lowercased because HTTP header names ignore case and the tests look them
            // up in lowercase.
            head_.headers.emplace(lines[i].left(colon).trimmed().toLower().toStdString(),
                                  lines[i].mid(colon + 1).trimmed().toStdString());
        }
    }

    QTcpSocket socket_;
    std::string buffer_;
    bool head_done_ = false;
    HttpReply head_;
    std::string preamble_; // what came before the first event
    std::deque<StreamEvent> events_;
};

class EventStream : public ::testing::Test {
protected:
    explicit EventStream(web::WebLimits limits = {})
        : hub(limits) {}

    // The order of these members matters: the cookie and the agent come from the hub, and the PC's
    // id from the agent. On teardown the agent goes before the hub it is connected to.
    WebHub hub;
    std::string cookie = hub.login();
    std::unique_ptr<TestAgent> agent = hub.connect("aa:bb:cc:00:00:01");
    std::int64_t pc = agent->pc_id();

    // Acts on the engine directly, without a web request, so the stream has to notice these
    // changes by itself.
    viewmodel::SessionActions console() { return viewmodel::SessionActions(hub.engine); }
    // The PC's object as GET /api/state gives it now.
    web::Json state_tile(std::int64_t pc_id) {
        // A PC that is not listed gives a JSON null, so a comparison with a real tile fails
        // instead of reading a missing entry.
        for (const web::Json& tile : web::Json::parse(hub.get("/api/state", cookie).body))
            if (tile["pc_id"] == pc_id)
                return tile;
        return nullptr;
    }
};

std::vector<StreamEvent> named(const std::vector<StreamEvent>& events, const std::string& name) {
    std::vector<StreamEvent> out;
    for (const StreamEvent& event : events)
        if (event.name == name)
            out.push_back(event);
    return out;
}

} // namespace

TEST_F(EventStream, Access_LoginRequiredAndOnlyGet) {
    for (const std::string& bad_cookie : {std::string(), std::string("zentavo_session=forged")}) {
        const HttpReply reply = hub.get("/api/events", bad_cookie);
        EXPECT_EQ(reply.status, 401) << bad_cookie;
        EXPECT_EQ(reply.body, R"({"error":"unauthorized"})");
    }
    for (const char* method : {"HEAD", "POST", "PUT", "DELETE"}) {
        const HttpReply reply = hub.request(http_request(method, "/api/events", "", cookie),
                                            std::string(method) == "HEAD");
        EXPECT_EQ(reply.status, 405) << method;
        EXPECT_EQ(reply.header("allow"), "GET") << method;
    }
    EXPECT_EQ(hub.app->streams().open_count(), 0);
}

TEST_F(EventStream, Open_StateFirstThenOneTileEventPerChange) {
    const std::string state = hub.get("/api/state", cookie).body;
    EventClient phone(hub.port, cookie);
    EXPECT_EQ(phone.head().status, 200);
    EXPECT_EQ(phone.head().header("content-type"), "text/event-stream");
    EXPECT_EQ(phone.head().header("cache-control"), "no-store");
    // The length of a stream is not known when its head is sent, so none may be announced.
    EXPECT_EQ(phone.head().headers.count("content-length"), 0u);
    const auto first = phone.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(phone.preamble(), "retry: 2000\n\n");
    EXPECT_EQ(first->name, "state");
    EXPECT_EQ(first->data, state);

    // Started from another phone: that PC's tile, once, as the state gives it.
    ASSERT_EQ(hub.post("/api/pc/" + std::to_string(pc) + "/action",
                       R"({"action":"start","minutes":60,"rate_pkr":120})", cookie)
                  .status,
              200);
    // Takes the very next event, so anything sent ahead of the tile would fail the name check
    // below. The later wait goes by name, since a sign of life may come first there.
    const auto started = phone.next(1000);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->name, "pc");
    EXPECT_EQ(web::Json::parse(started->data), state_tile(pc));
    EXPECT_EQ(web::Json::parse(started->data)["status"], "active");

    // Locked on the console: on the next check, well within a second.
    QElapsedTimer clock;
    clock.start();
    console().lock(pc);
    const auto locked = phone.next_named("pc", 1000);
    ASSERT_TRUE(locked);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(locked->data, state_tile(pc).dump());
    EXPECT_EQ(web::Json::parse(locked->data)["operator_locked"], true);
    EXPECT_TRUE(named(phone.collect(600), "pc").empty()) << "each change is sent once";
}

TEST_F(EventStream, Countdown_AloneSendsNoTileButSignsOfLife) {
    console().start_rate(pc, 60, 120);
    EventClient phone(hub.port, cookie);
    ASSERT_TRUE(phone.next_named("state"));
    // The hub's clock runs with the real one, as on a counter: the countdown moves every second.
    QElapsedTimer clock;
    clock.start();
    const double start = hub.now;
    std::vector<StreamEvent> seen;
    while (clock.elapsed() < 4500) {
        for (const StreamEvent& event : phone.collect(100)) {
            seen.push_back(event);
            // The clock only moves between the waits: the hub's time when it was sent.
            if (event.name == "alive") {
                EXPECT_EQ(event.data,
                          "{\"now\":" + std::to_string(std::int64_t(std::floor(hub.now))) + "}");
            }
        }
        hub.now = start + double(clock.elapsed()) / 1000.0;
    }
    EXPECT_TRUE(named(seen, "pc").empty()) << named(seen, "pc").front().data;
    EXPECT_GE(named(seen, "alive").size(), 1u);
    EXPECT_LE(named(seen, "alive").size(), 2u) << "one each 2 s of quiet";

    // An extension puts the countdown off the page's own: the tile goes out.
    console().extend(pc, 15);
    const auto extended = phone.next_named("pc", 1000);
    ASSERT_TRUE(extended);
    EXPECT_EQ(web::Json::parse(extended->data), state_tile(pc));
}

TEST_F(EventStream, List_AddedOrRetiredPcSendsTheWholeState) {
    EventClient phone(hub.port, cookie);
    ASSERT_TRUE(phone.next_named("state"));
    const hub::PC added = hub.offline_pc("aa:bb:cc:00:00:02");
    // The next event has to be the whole state: a tile event for the new PC ahead of it would fail
    // here.
    const auto with_added = phone.next(1000);
    ASSERT_TRUE(with_added);
    EXPECT_EQ(with_added->name, "state");
    EXPECT_EQ(with_added->data, hub.get("/api/state", cookie).body);
    EXPECT_EQ(web::Json::parse(with_added->data).size(), 2u);

    hub.store.assign_pc_number(added.id, 1, ""); // numbered PCs come first: the order changes
    const auto renumbered = phone.next(1000);
    ASSERT_TRUE(renumbered);
    EXPECT_EQ(renumbered->name, "state");
    EXPECT_EQ(web::Json::parse(renumbered->data)[0]["pc_id"], added.id);

    hub.store.retire_pc(added.id, hub.now);
    const auto retired = phone.next(1000);
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->name, "state");
    EXPECT_EQ(retired->data, hub.get("/api/state", cookie).body);
    EXPECT_EQ(web::Json::parse(retired->data).size(), 1u);
}

namespace {

// The fixture's hub with the limits that `adjust` sets.
template <void (*adjust)(web::WebLimits&)> class EventStreamWith : public EventStream {
protected:
    EventStreamWith()
        : EventStream(adjusted()) {}
    static web::WebLimits adjusted() {
        web::WebLimits limits;
        adjust(limits);
        return limits;
    }
};

void few_streams(web::WebLimits& limits) {
    // Above the four streams one login may hold and below twice that, so a second login reaches
    // the total before its own bound.
    limits.max_streams = 6;
}

class EventStreamBounds : public EventStreamWith<few_streams> {
protected:
    void expect_refused(const std::string& login, const char* what) {
        HttpConnection refused(hub.port);
        const HttpReply reply = refused.request(http_request("GET", "/api/events", "", login));
        EXPECT_EQ(reply.status, 503) << what;
        EXPECT_EQ(reply.body, R"({"error":"too many live streams; polling instead"})") << what;
        EXPECT_EQ(reply.header("retry-after"), "30") << what;
        // The hub itself must end the refused connection; otherwise each refusal would still hold
        // one open.
        EXPECT_TRUE(refused.wait_closed()) << what;
    }
};

} // namespace

TEST_F(EventStreamBounds, PerLoginAndInAll_RefusedThenAFreedPlaceIsTaken) {
    std::vector<std::unique_ptr<EventClient>> first;
    for (int i = 0; i < 4; ++i) {
        first.push_back(std::make_unique<EventClient>(hub.port, cookie));
        ASSERT_EQ(first.back()->head().status, 200) << i;
    }
    expect_refused(cookie, "a fifth tab of one login");
    // Closed by hand because the assignment below opens the new stream before it destroys the old
    // client; without this, the new one would be a fifth.
    first.front()->close();
    first.front() = std::make_unique<EventClient>(hub.port, cookie);
    EXPECT_EQ(first.front()->head().status, 200) << "the closed tab's place is free at once";

    hub.now += 1; // another phone's login: a token of its own
    // A token depends on the key, the user and the whole second, so a login within the same second
    // would return the same cookie.
    const std::string other = hub.login();
    ASSERT_NE(other, cookie);
    EventClient second(hub.port, other);
    EventClient third(hub.port, other);
    ASSERT_EQ(third.head().status, 200);
    // This login holds two streams, so the refusal can only come from the total: 4 + 2 = 6.
    expect_refused(other, "the seventh in all, under another login");
    EXPECT_EQ(hub.app->streams().open_count(), 6);
    EXPECT_EQ(hub.get("/api/state", other).status, 200) << "plain requests keep their room";

    third.close();
    EventClient again(hub.port, other);
    EXPECT_EQ(again.head().status, 200);
    EXPECT_TRUE(again.next_named("state"));
}

namespace {

void small_unsent_bound(web::WebLimits& limits) {
    // A low bound and frequent checks let the stalled phone reach its limit after fewer and
    // smaller states.
    limits.stream_unsent_bytes = 16 * 1024;
    limits.stream_check_ms = 50;
}
using EventStreamSlowPhone = EventStreamWith<small_unsent_bound>;

} // namespace

TEST_F(EventStreamSlowPhone, NonReadingPhoneIsCutAtTheBoundAndOthersGoOn) {
    // A phone that stopped reading: Qt holds at most a kilobyte of what arrives, its system the
    // rest until its buffers are full (a small receive buffer, set before the connection, keeps
    // that short of the megabytes loopback allows).
    QTcpSocket stalled;
    stalled.setReadBufferSize(1024);
    ASSERT_TRUE(stalled.bind(QHostAddress::LocalHost, 0));
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost("127.0.0.1", quint16(hub.port));
    ASSERT_TRUE(stalled.waitForConnected(WEB_WAIT_MS));
    stalled.write(QByteArray::fromStdString(http_request("GET", "/api/events", "", cookie)));
    EventClient reading(hub.port, cookie);
    ASSERT_TRUE(reading.next_named("state"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.app->streams().open_count() == 2; }, WEB_WAIT_MS));

    // Each PC added sends the whole, growing state to both.
    int added = 0;
    int states_read = 0;
    QElapsedTimer clock;
    clock.start();
    while (hub.app->streams().open_count() == 2 && clock.elapsed() < 30000) {
        hub.offline_pc(
            QString::asprintf("aa:bb:cc:01:%02x:%02x", added / 256, added % 256).toStdString());
        ++added;
        if (reading.next_named("state", 1000))
            ++states_read;
    }
    EXPECT_EQ(hub.app->streams().open_count(), 1) << "still open after " << added << " states";
    EXPECT_EQ(states_read, added) << "the reading phone got every state";
    EXPECT_TRUE(reading.is_open());
    console().start_rate(pc, 30, 100);
    const auto after = reading.next_named("pc", 1000);
    ASSERT_TRUE(after);
    EXPECT_EQ(web::Json::parse(after->data)["pc_id"], pc);
}

namespace {

void short_idle(web::WebLimits& limits) {
    // Much shorter than the 2 s of quiet before a sign of life, so a stream treated as idle would
    // be cut before its first one.
    limits.idle_timeout_ms = 300;
}
using EventStreamIdle = EventStreamWith<short_idle>;

} // namespace

// An open stream is neither an idle connection nor a request in progress: it outlives the idle
// time, and what the phone sends on it (a request, or bytes past any bound) gets no answer.
TEST_F(EventStreamIdle, StreamOutlivesTheIdleTimeAndIgnoresWhatThePhoneSends) {
    EventClient phone(hub.port, cookie);
    ASSERT_TRUE(phone.next_named("state"));
    phone.send_raw(http_request("GET", "/api/state", "", cookie));
    phone.send_raw(std::string(96 * 1024, 'x'));
    const auto alive = phone.next(3000);
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->name, "alive");
    EXPECT_TRUE(phone.is_open());
    EXPECT_EQ(phone.preamble(), "retry: 2000\n\n") << "no answer came in between";
    EXPECT_EQ(hub.app->streams().open_count(), 1);
}

TEST_F(EventStream, Login_NoLongerValidEndsTheStream) {
    struct Case {
        const char* what;
        std::function<void(WebHub&)> change;
    };
    const Case cases[] = {
        {"password changed",
         [](WebHub& h) {
             h.store.set_setting("admin_pass_hash",
                                 core::hash_password("another pass", std::nullopt, 1000));
         }},
        {"token expired", [](WebHub& h) { h.now += web::TOKEN_MAX_AGE_S + 1; }},
    };
    for (const Case& c : cases) {
        // Set again in each round, because the first case leaves another password behind and the
        // next login would fail.
        hub.store.set_setting("admin_pass_hash",
                              core::hash_password(OPERATOR_PASSWORD, std::nullopt, 1000));
        const std::string login = hub.login();
        EventClient phone(hub.port, login);
        ASSERT_TRUE(phone.next_named("state")) << c.what;
        c.change(hub);
        // The phone sends nothing after opening, so the hub has to check the login again while the
        // stream is running.
        EXPECT_TRUE(phone.wait_closed(1000)) << c.what;
        EXPECT_EQ(hub.app->streams().open_count(), 0) << c.what;
        EXPECT_EQ(hub.get("/api/events", login).status, 401) << c.what;
    }
}

// What the page's own countdown accounts for, and what it does not.
TEST(TileChanges, WorthSending) {
    struct Case {
        const char* what;
        double sent_remaining;
        double seconds_later;
        double remaining;
        double progress; // sent at 0.500
        bool other_member;
        bool expected;
    };
    const Case cases[] = {
        {"nothing moved", 600, 0, 600, 0.500, false, false},
        {"counted down with the clock", 600, 10, 590, 0.503, false, false},
        {"a second and a half off", 600, 10, 591.5, 0.503, false, false},
        {"exactly 2 s off", 600, 10, 588, 0.503, false, false},
        {"just over 2 s off", 600, 10, 587.9, 0.503, false, true},
        {"extended", 600, 10, 1190, 0.252, false, true},
        {"paused for 3 s", 600, 3, 600, 0.500, false, true},
        {"counted down past zero stays at zero", 5, 10, 0, 0.500, false, false},
        {"the bar moved a hundredth", 600, 30, 570, 0.510, false, true},
        {"the bar moved just under a hundredth", 600, 30, 570, 0.5094, false, false},
        {"the bar moved back a hundredth", 600, 0, 600, 0.490, false, true},
        {"another member changed", 600, 0, 600, 0.500, true, true},
    };
    const viewmodel::TileState tile{.pc_id = 1, .status = "active"};
    for (const Case& c : cases) {
        const web::TileReading sent{tile, "Rs", c.sent_remaining, 0.500, 1000.0};
        web::TileReading now{tile, "Rs", c.remaining, c.progress, 1000.0 + c.seconds_later};
        if (c.other_member)
            now.steady.cost_pkr = 10;
        EXPECT_EQ(web::worth_sending(sent, now), c.expected) << c.what;
    }
    EXPECT_TRUE(
        web::worth_sending({tile, "Rs", 600, 0.500, 1000.0}, {tile, "$", 600, 0.500, 1000.0}))
        << "the currency symbol changed";
}
