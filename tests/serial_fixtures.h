// Real peers for the serial lines: a socket pair whose far end the test holds, TCP sockets on
// loopback, and helpers that run machine points until something has happened.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/comm/port.h"
#include "platform/board.h"
#include "tests/harness.h"

// A caller at the far end of a socket pair: the machine gets "fd:N", the test keeps the peer.
struct SocketCaller {
    int line = -1; // the machine's end
    int peer = -1; // the caller's end
    SocketCaller() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            line = fds[0];
            peer = fds[1];
        }
    }
    ~SocketCaller() {
        closePeer();
        if (line >= 0) close(line);
    }
    SocketCaller(const SocketCaller&) = delete;
    SocketCaller& operator=(const SocketCaller&) = delete;
    // The --comN= value that wires the machine's end, with options such as ",pace".
    std::string comLine(const std::string& options = "") const {
        return "fd:" + std::to_string(line) + options;
    }
    void send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(peer, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void closePeer() {
        if (peer >= 0) close(peer);
        peer = -1;
    }
};

// Whatever the peer has been sent so far, waiting at most `quietMillis` for more after the last
// byte (a safety net for a peer on another process, not a measurement).
inline std::string readAvailable(int fd, int quietMillis = 200) {
    std::string got;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quietMillis) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Reads until `wanted` bytes have come (or the peer is quiet for five seconds).
inline std::string readExactly(int fd, std::size_t wanted) {
    std::string got;
    char buffer[4096];
    while (got.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, wanted - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Runs machine tests until cond holds; false if it never did within the limit.
inline bool pointsUntil(const std::function<bool()>& cond, int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
        if (cond()) return true;
        machineTest();
    }
    return cond();
}

// Runs a wait of the program's (a drain, a flush, a receive) under a watchdog on the machine's
// clock: a wait still going after `limitMillis` of it is cut short and answers false, so a drain
// that cannot finish fails its test within seconds instead of hanging the run. A wait that makes
// no progress idles, and every idle test advances the virtual clock.
inline bool finishesWithin(const std::function<void()>& wait, std::uint32_t limitMillis = 5000) {
    struct Stuck {};
    std::uint32_t start = machineMillisOfDay();
    struct Watchdog {
        int hook;
        ~Watchdog() { machineRemovePointHook(hook); }
    } watchdog{machineAddPointHook([start, limitMillis] {
        std::uint32_t now = machineMillisOfDay();
        std::uint32_t elapsed = now >= start ? now - start : now + 86400000u - start;
        if (elapsed > limitMillis) throw Stuck{};
    })};
    try {
        wait();
    } catch (const Stuck&) {
        return false;
    }
    return true;
}

// What the caller receives while the machine goes on running: its batched output leaves at the
// machine's tests. Stops once `wanted` bytes have come or after `limit` tests.
inline std::string collect(int fd, std::size_t wanted, int limit = 20000) {
    std::string got;
    char buffer[4096];
    for (int i = 0; i < limit && got.size() < wanted; ++i) {
        machineTest();
        pollfd p{fd, POLLIN, 0};
        while (got.size() < wanted && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, wanted - got.size()));
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return got;
}

// What the port front end has received, once `count` bytes have come.
inline std::string receiveFromPort(std::size_t count) {
    std::string got;
    pointsUntil([&] {
        while (got.size() < count && portCharReady()) {
            std::uint8_t ch;
            portReceiveChar(ch);
            got.push_back(static_cast<char>(ch));
        }
        return got.size() == count;
    });
    return got;
}

// A machine like startTestMachine's, with lines wired to COM1 to COM4.
inline TestMachine& startMachineWithLines(const std::array<std::string, 4>& lines,
                                          const std::vector<std::string>& words = {}) {
    TestMachine& m = startTestMachine(words);
    m.settings.comLines = lines;
    machineStart(m.settings, words);
    return m;
}

// A TCP listener on 127.0.0.1 with a port of the kernel's choosing.
struct TcpListener {
    int fd = -1;
    int port = 0;
    TcpListener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~TcpListener() {
        if (fd >= 0) close(fd);
    }
    int acceptOne() const { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// A client connection to 127.0.0.1:port (the kernel completes it before the server accepts).
// A receive buffer, when given, is set before the connection, so that the window it offers is
// that small (a caller that reads little).
inline int connectLoopback(int port, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Closes a TCP socket with a reset instead of an orderly close.
inline void resetSocket(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}
