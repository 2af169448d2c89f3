// Plain HTTP on loopback for the probes that run beside the console in threads of their own:
// blocking POSIX sockets with deadlines, bound to a chosen 127.0.0.x source address, so that
// the hub sees as many addresses as the probe wants. Linux only.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zentavo::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline int ms_left(Clock::time_point deadline) {
    return std::max(
        0, int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
}

// One socket address on loopback.
inline sockaddr_in loopback(const char* address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(quint16(port));
    inet_pton(AF_INET, address, &where.sin_addr);
    return where;
}

// Waits for `events` on `fd` until the deadline; false when it passed.
inline bool wait_for(int fd, short events, Clock::time_point deadline) {
    pollfd one{fd, events, 0};
    return ::poll(&one, 1, ms_left(deadline)) > 0;
}

// A connection from `source` to 127.0.0.1:`port` with `request` sent on it, or -1.
inline int connect_and_send(const char* source, int port, const std::string& request,
                            Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const sockaddr_in from = loopback(source, 0);
    const sockaddr_in to = loopback("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS) ||
        !wait_for(fd, POLLOUT, deadline) ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct HttpResult {
    int status = 0; // 0: no whole answer before the deadline or the close
    std::string head;
    std::string body;
    std::size_t bytes = 0; // everything received for it, head included
};

// Reads one answer with a Content-Length from `fd` until its body is whole or the deadline.
inline HttpResult read_answer(int fd, Clock::time_point deadline) {
    HttpResult result;
    std::string bytes;
    char chunk[16384];
    while (wait_for(fd, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        bytes.append(chunk, std::size_t(got));
        const std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const std::size_t length_at = bytes.find("Content-Length: ");
        const std::size_t length = length_at < end ? std::stoul(bytes.substr(length_at + 16)) : 0;
        if (bytes.size() >= end + 4 + length) {
            result.status = std::atoi(bytes.c_str() + 9);
            result.head = bytes.substr(0, end);
            result.body = bytes.substr(end + 4, length);
            result.bytes = bytes.size();
            break;
        }
    }
    return result;
}

// One request on a new connection from `source`, read until the body is whole.
inline HttpResult http_once(const char* source, int port, const std::string& request,
                            int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int fd = connect_and_send(source, port, request, deadline);
    if (fd < 0)
        return {};
    HttpResult result = read_answer(fd, deadline);
    ::close(fd);
    return result;
}

inline std::string get_request(const std::string& path, const std::string& cookie) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n";
}

// Logs in as admin and returns the cookie to send back, or empty text.
inline std::string log_in(int port, const std::string& password, int timeout_ms) {
    const std::string body = R"({"user":"admin","password":")" + password + "\"}";
    const HttpResult answer = http_once(
        "127.0.0.1", port,
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body,
        timeout_ms);
    const std::size_t at = answer.head.find("Set-Cookie: ");
    if (answer.status != 200 || at == std::string::npos)
        return "";
    const std::size_t start = at + 12;
    return answer.head.substr(start, answer.head.find(';', start) - start);
}

// A cookie for each of `phones`: a login's token is the same text for every login of the same
// second, and the hub lets one token hold `per_login` streams, so the logins are a second
// apart and each serves that many phones. Empty when a login failed.
inline std::vector<std::string> log_in_phones(int port, const std::string& password, int phones,
                                              int per_login, int timeout_ms) {
    std::vector<std::string> cookies;
    while (int(cookies.size()) < phones) {
        if (!cookies.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const std::string cookie = log_in(port, password, timeout_ms);
        if (cookie.empty())
            return {};
        for (int i = 0; i < per_login && int(cookies.size()) < phones; ++i)
            cookies.push_back(cookie);
    }
    return cookies;
}

// Reads whatever arrives on `fd` until the deadline or the close, counting the bytes and the
// events ("\n\n" ends one) in them.
struct StreamCount {
    std::size_t bytes = 0;
    std::size_t events = 0;
    bool closed = false;
    char last = 0; // the last byte read, for an event's end split between two reads
};
inline void read_stream(int fd, Clock::time_point deadline, StreamCount& count) {
    char chunk[16384];
    while (wait_for(fd, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            count.closed = true;
            return;
        }
        count.bytes += std::size_t(got);
        for (ssize_t i = 0; i < got; count.last = chunk[i++])
            if (chunk[i] == '\n' && count.last == '\n')
                ++count.events;
    }
}

} // namespace zentavo::bench
