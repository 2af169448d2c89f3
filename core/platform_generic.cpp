// The platform calls off Windows: no registry, no elevation, no installed copy to hand over to.
#ifndef _WIN32

#include "core/platform.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netdb.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace zentavo::core::platform {

std::string read_uninstall_value(const std::string&, const std::string&) {
    return {};
}

bool run_elevated(const std::string&, const std::string&) {
    return false;
}

bool start_detached(const std::string&, const std::vector<std::string>&) {
    return false;
}

// Resolves the link that Linux keeps to the running program. Where /proc is not available, the
// error_code overload gives the empty result instead of an exception.
std::string running_executable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : utf8_from_path(path);
}

// The system keeps the arguments as one block with a NUL after each: "hub", NUL, "-p", NUL, "80",
// NUL gives three entries, and dropping the program name leaves {"-p", "80"}. Two NULs in a row
// give an empty argument, which is kept. A file that cannot be read gives an empty list.
std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        // When no NUL follows, end is npos and the count is larger than what remains, so substr
        // takes the rest of the text.
        arguments.push_back(all.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Erasing from an empty vector would be undefined behaviour.
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

std::filesystem::path environment_path(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

// No box off Windows: the crash log and the runtime's own message on standard error remain.
void show_error_box(const std::string&, const std::string&) {}

bool same_resolved_path(const std::filesystem::path& first, const std::filesystem::path& second) {
    return first == second;
}

std::string socket_peer_address(std::intptr_t descriptor) {
    sockaddr_storage peer = {};
    // Goes in as the room in peer and comes back as the size of the address stored, which
    // getnameinfo needs to tell IPv4 from IPv6.
    socklen_t length = sizeof peer;
    char text[NI_MAXHOST] = {};
    const bool known =
        ::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, text, sizeof text, nullptr, 0,
                      NI_NUMERICHOST) == 0;
    return known ? text : std::string();
}

void reset_socket(std::intptr_t descriptor) {
    // Linger switched on with a timeout of zero makes close discard unsent data and send a reset.
    // It has to be set before the close, after which the descriptor is no longer the caller's to
    // use.
    const linger abort_at_close = {1, 0};
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
    ::close(int(descriptor));
}

std::intptr_t listening_socket(const std::string& host, int port, int backlog, std::string& error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric-only flags rule out name lookups, which could block: "::1" passes, "localhost" fails
    // here.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int failed =
            ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        error = ::gai_strerror(failed);
        return -1;
    }
    const int descriptor = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    // The chain stops at the first call that fails, so errno still describes that call below.
    // Address reuse has an effect only when set before bind.
    const bool listening =
        descriptor >= 0 &&
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        ::bind(descriptor, found->ai_addr, found->ai_addrlen) == 0 &&
        ::listen(descriptor, backlog) == 0;
    // Taken before freeaddrinfo and close, which may change errno.
    if (!listening)
        error = std::strerror(errno);
    ::freeaddrinfo(found);
    // From here the caller owns the descriptor and must close it.
    if (listening)
        return descriptor;
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// The signal handler only writes the signal's number as a byte to a socket pair; the event loop
// reads it like any other event and calls the callback there.
struct StopRequests::State {
    // Static because a signal handler gets no context argument, which is also why only one
    // StopRequests can be served at a time.
    static inline int write_fd = -1;
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;

    // Runs in signal context, where few calls are allowed; write is one of them, while on_request
    // may do anything and so must wait for the event loop.
    static void on_signal(int signal_number) {
        const char byte = static_cast<char>(signal_number);
        [[maybe_unused]] const auto sent = ::write(write_fd, &byte, 1);
    }
};

StopRequests::StopRequests(std::function<void(const char* request)> on_request)
    : state_(std::make_unique<State>()) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, state_->fds) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    // Set before the handlers are installed, or an early signal would be written to descriptor -1
    // and lost.
    State::write_fd = state_->fds[0];
    state_->notifier = std::make_unique<QSocketNotifier>(state_->fds[1], QSocketNotifier::Read);
    const int read_fd = state_->fds[1];
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated,
                     [read_fd, on_request = std::move(on_request)] {
                         char byte = 0;
                         // Takes one byte per activation; if a second signal is already queued,
                         // the notifier fires again for it.
                         [[maybe_unused]] const auto got = ::read(read_fd, &byte, 1);
                         on_request(byte == SIGTERM ? "SIGTERM" : "SIGINT");
                     });
    struct sigaction action = {};
    action.sa_handler = &State::on_signal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume where possible instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

StopRequests::~StopRequests() {
    // Default handling comes back first, so that later signals no longer write to the pair. The
    // notifier then goes before the descriptor it watches is closed.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    state_->notifier.reset();
    ::close(state_->fds[0]);
    ::close(state_->fds[1]);
    State::write_fd = -1;
}

} // namespace zentavo::core::platform

#endif
