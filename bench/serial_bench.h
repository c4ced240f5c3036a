// Shared set-up of the serial benchmarks: a machine on the host clock with a socket caller on
// COM1, and the kit's port opened through either driver.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/board.h"
#include "tests/caller_port.h"

// The caller's connection: a socket pair, or a TCP connection over the loopback as a socket
// host hands its caller over (fd:N).
enum class BenchSocket : std::uint8_t { Pair, Tcp };

// Two ends of a TCP connection on 127.0.0.1, the kernel choosing the port: the host's end with
// its options as accept() gives them, the caller's as a telnet client sets it (no delay).
inline bool tcpConnection(int& host, int& caller) {
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(server, 1) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return false;
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    int one = 1;
    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    host = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    close(server);
    return host >= 0;
}

struct SerialBench {
    int line = -1, caller = -1;
    explicit SerialBench(bool fossil, ConsoleKind console = ConsoleKind::None,
                         BenchSocket kind = BenchSocket::Pair) {
        if (kind == BenchSocket::Tcp) {
            tcpConnection(line, caller);
        } else {
            int fds[2];
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
            line = fds[0];
            caller = fds[1];
        }
        MachineSettings settings;
        settings.console = console;
        settings.comLines[0] = "fd:" + std::to_string(line);
        machineStart(settings, {});
        openCallerPort(fossil);
    }
    ~SerialBench() {
        portClose();
        close(caller);
        close(line);
    }
};

inline const char* driverName(bool fossil) {
    return fossil ? "FOSSIL" : "INTERNAL";
}

// The rate each driver's figures must stay above.
inline const char* floorNote(bool fossil) {
    return fossil ? " (floor 20 MB/s)" : " (floor 5 MB/s)";
}

// The second argument, when given, picks one driver.
inline bool driverWanted(int argc, char** argv, bool fossil) {
    if (argc < 3) return true;
    return std::string(argv[2]) == (fossil ? "fossil" : "internal");
}

// The process's CPU time as the scheduler counts it (getrusage may only sample it at ticks).
inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline long maxResidentKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
