/*
 * Plays one agent over a TCP socket, driven by socket signals and timers. connect_to() stores the
 * address; once connected, the PC sends HELLO and starts its timers, and each timer sends through
 * _send(). When the connection ends or cannot be made, _disconnected() stops the timers and
 * schedules another attempt at the stored address, which leads back to _connected(). Identity and
 * heartbeat clock are both derived from the seed and the PC's number, so they do not depend on the
 * order in which PCs connect.
 */
#include "tools/agent_sim/simulated_pc.h"

#include "core/security.h"

#include <cstdio>
#include <utility>

namespace zentavo::agent_sim {

namespace {

// The message in _disconnected() spells this delay out as "3 s", so the two must change together.
constexpr int RECONNECT_DELAY_MS = 3000;
// How far one heartbeat period of a PC on its own clock strays from the nominal 3 s.
constexpr double PERIOD_JITTER = 0.01;

// Drops any fraction of a millisecond: 2.9876 s gives 2987.
int milliseconds(double seconds) {
    return static_cast<int>(seconds * 1000.0);
}

} // namespace

core::Identity simulated_identity(std::uint64_t seed, int index) {
    const std::string digest = core::sha256_hex("zentavohq-agent-sim|" + std::to_string(seed) +
                                                "|" + std::to_string(index));
    // Twelve hex digits are 48 bits, the length of a MAC. The mask below touches only the two
    // lowest bits of the top octet: 0xFF becomes 0xFC, then 0xFE.
    std::uint64_t address = std::stoull(digest.substr(0, 12), nullptr, 16);
    // First octet: locally administered (bit 1 set), unicast (bit 0 clear).
    address = (address & ~(std::uint64_t{0x03} << 40)) | (std::uint64_t{0x02} << 40);
    const std::string mac = core::format_mac(address);
    // Seed 1 and index 7 give "SIM1-PC0007". The largest seed the options allow has 16 digits and
    // the largest index 7, which makes 29 characters and fits the buffer.
    char hostname[32];
    std::snprintf(hostname, sizeof hostname, "SIM%llu-PC%04d",
                  static_cast<unsigned long long>(seed), index);
    return core::Identity(mac, core::hardware_id_of(mac, "Windows", "AMD64", hostname), hostname);
}

void print_frame(const std::string& who, char direction, const std::string& frame) {
    // Only one trailing line feed is left out, as printf adds its own. The test for an empty frame
    // comes first because back() needs at least one character.
    const std::size_t length =
        frame.empty() || frame.back() != '\n' ? frame.size() : frame.size() - 1;
    std::printf("%s %c %.*s\n", who.c_str(), direction, static_cast<int>(length), frame.c_str());
    // Output to a pipe or file is block buffered; the flush lets a reader see each frame at once.
    std::fflush(stdout);
}

// Keeps a reference to options, so that object must stay alive while the socket and timers of this
// PC are running.
SimulatedPc::SimulatedPc(int index, const SimOptions& options, std::string zone_secret,
                         QObject* parent)
    : QObject(parent)
    , identity_(simulated_identity(options.seed, index))
    , options_(options)
    , zone_secret_(std::move(zone_secret)) {
    // seed_seq works on 32-bit values, so the 64-bit seed goes in as two halves. Adding the index
    // gives PCs of one run different clocks.
    std::seed_seq clock_seed{static_cast<std::uint32_t>(options.seed),
                             static_cast<std::uint32_t>(options.seed >> 32),
                             static_cast<std::uint32_t>(index)};
    clock_.seed(clock_seed);
    connect(&socket_, &QTcpSocket::connected, this, &SimulatedPc::_connected);
    connect(&socket_, &QTcpSocket::readyRead, this, &SimulatedPc::_read);
    connect(&socket_, &QTcpSocket::disconnected, this, &SimulatedPc::_disconnected);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            _disconnected(); // a connect that failed never reaches "disconnected"
    });

    if (options_.lockstep) {
        // Qt's default coarse timers line up timers of one interval started together.
        heartbeat_.setInterval(milliseconds(core::HEARTBEAT_INTERVAL_S));
    } else {
        // Single shot, because _heartbeat() draws a new length for every period. A coarse timer
        // may be off by up to 5 %, or 150 ms in 3 s, which would drown the 30 ms of jitter.
        heartbeat_.setSingleShot(true);
        heartbeat_.setTimerType(Qt::PreciseTimer);
    }
    connect(&heartbeat_, &QTimer::timeout, this, &SimulatedPc::_heartbeat);
    request_extend_.setInterval(milliseconds(options_.request_every_s));
    connect(&request_extend_, &QTimer::timeout, this, [this] {
        _send(core::REQUEST_EXTEND, {{"minutes", options_.request_extend_minutes}});
    });
    // The interval may be 0 here when the option is off; _connected() then does not start the
    // timer.
    bypass_.setInterval(milliseconds(options_.bypass_every_s));
    connect(&bypass_, &QTimer::timeout, this, [this] {
        _send(core::BYPASS_USED, {{"by", "simulator"}});
    });
}

// The socket outlives the timers; its last "disconnected" must not reach this object.
SimulatedPc::~SimulatedPc() {
    QObject::disconnect(&socket_, nullptr, this, nullptr);
}

void SimulatedPc::connect_to(const QHostAddress& host, quint16 port) {
    host_ = host;
    port_ = port;
    socket_.connectToHost(host_, port_);
}

void SimulatedPc::_connected() {
    // A frame cut off by the last disconnect must not be joined to the first bytes of the new
    // connection.
    buffer_ = core::FrameBuffer();
    core::Payload hello = {{"protocol_version", core::PROTOCOL_VERSION},
                           {"zone_secret", zone_secret_}};
    hello.update(identity_.to_dict());
    // HELLO is written before any timer starts, so it is the first frame on each connection.
    _send(core::HELLO, hello);
    _start_heartbeat();
    if (options_.request_extend_minutes > 0)
        request_extend_.start();
    if (options_.bypass_every_s > 0.0)
        bypass_.start();
}

void SimulatedPc::_disconnected() {
    heartbeat_.stop();
    request_extend_.stop();
    bypass_.stop();
    std::fprintf(stderr, "%s: not connected (%s); trying again in 3 s\n",
                 identity_.hostname().c_str(), qPrintable(socket_.errorString()));
    QTimer::singleShot(RECONNECT_DELAY_MS, this, [this] {
        // The state is checked again after the delay, because another attempt may have started
        // meanwhile and connectToHost() needs an unconnected socket.
        if (socket_.state() == QAbstractSocket::UnconnectedState)
            socket_.connectToHost(host_, port_);
    });
}

void SimulatedPc::_read() {
    while (socket_.bytesAvailable() > 0) {
        const QByteArray chunk = socket_.readAll();
        std::vector<core::Message> messages;
        try {
            messages = buffer_.feed(std::string_view(chunk.constData(), chunk.size()));
        } catch (const core::ValueError& error) {
            std::fprintf(stderr, "%s: bad frame from the hub: %s\n", identity_.hostname().c_str(),
                         error.what());
            // A bad frame is reported but does not close the connection; reading goes on with
            // whatever arrives next.
            continue;
        }
        for (const core::Message& message : messages) {
            print_frame(identity_.hostname(), '<', core::encode(message.type, message.payload));
            // welcomed_ is never reset, so a WELCOME after a reconnect does not call the fleet's
            // counter again.
            if (message.type == core::WELCOME && !welcomed_) {
                welcomed_ = true;
                if (on_first_welcome)
                    on_first_welcome();
            }
        }
    }
}

// In lockstep every PC's first heartbeat is one period after its connect; on its own clock it
// comes at any point of the first period, as for agents started at different times.
void SimulatedPc::_start_heartbeat() {
    if (options_.lockstep) {
        heartbeat_.start();
        return;
    }
    // Drawn again on each connection from the same generator, so a reconnected PC gets a new
    // offset.
    std::uniform_real_distribution<double> phase(0.0, core::HEARTBEAT_INTERVAL_S);
    heartbeat_.start(milliseconds(phase(clock_)));
}

void SimulatedPc::_heartbeat() {
    _send(core::HEARTBEAT);
    // The lockstep timer repeats by itself; restarting it here would shift its phase. Otherwise
    // the single-shot timer has to be armed again, for 2970 to 3030 ms at a nominal 3 s.
    if (options_.lockstep)
        return;
    std::uniform_real_distribution<double> period(
        core::HEARTBEAT_INTERVAL_S * (1.0 - PERIOD_JITTER),
        core::HEARTBEAT_INTERVAL_S * (1.0 + PERIOD_JITTER));
    heartbeat_.start(milliseconds(period(clock_)));
}

void SimulatedPc::_send(const char* type, const core::Payload& payload) {
    // A frame that falls due while the socket is not connected is dropped, not queued for the next
    // connection.
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    const std::string frame = core::encode(type, payload);
    socket_.write(frame.data(), static_cast<qint64>(frame.size()));
    if (options_.echo_sent) {
        // Only a copy is masked, after the real frame has been written. The mask is as long as the
        // secret, so the printed frame shows its length but not its text.
        core::Payload shown = payload;
        if (shown.contains("zone_secret"))
            shown["zone_secret"] = std::string(zone_secret_.size(), '*');
        print_frame(identity_.hostname(), '>', core::encode(type, shown));
    }
}

} // namespace zentavo::agent_sim
