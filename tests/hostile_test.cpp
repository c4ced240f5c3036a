// A hostile caller or a broken file: option talk that is never read, a hang-up behind unread
// input, files that never end or never open, a drop folder told apart by case, a full disk
// under the speaker's recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kit/comm/port.h"
#include "platform/serial.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"

namespace {

// --- the caller's line ------------------------------------------------------------------------

// The caller's end of a line, on a socket pair (fd:N) or on loopback TCP (listen:).
struct Caller {
    SocketCaller pair;
    int tcp = -1;
    int peer() const { return tcp >= 0 ? tcp : pair.peer; }
    ~Caller() {
        if (tcp >= 0) close(tcp);
    }
};

enum class Wire { SocketPair, Listen };

int connectSmall(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int size = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A machine with COM1 on a telnet line and the kit's port open on it; the caller never reads
// until told, and its writes do not wait.
void startTelnetLine(Wire wire, Caller& caller) {
    if (wire == Wire::Listen) {
        // The caller's receive buffer stays small, so that what it holds does not hide what
        // the line queues.
        serialSetListenHook([&](int port) { caller.tcp = connectSmall(port); });
        startMachineWithLines({"listen:127.0.0.1:0", "", "", ""});
        serialSetListenHook(nullptr);
    } else {
        int size = 4096;
        setsockopt(caller.pair.line, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        startMachineWithLines({caller.pair.comLine(",telnet"), "", "", ""});
    }
    ASSERT_GE(caller.peer(), 0);
    fcntl(caller.peer(), F_SETFL, fcntl(caller.peer(), F_GETFL) | O_NONBLOCK);
    openCallerPort(false);
}

// Writes `unit` again and again until `total` bytes have gone, running the machine whenever the
// wire is full; what was written (less than total if the machine stopped taking it).
std::size_t flood(int peer, const std::string& unit, std::size_t total) {
    std::string block;
    while (block.size() < 64 * 1024)
        block += unit;
    std::size_t sent = 0;
    int stalled = 0;
    while (sent < total && stalled < 2000) {
        std::size_t at = sent % unit.size(); // a short write left a unit half sent
        ssize_t n = ::write(peer, block.data() + at, std::min(block.size() - at, total - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            stalled = 0;
        } else {
            ++stalled;
        }
        machineTest();
    }
    return sent;
}

// Everything the caller has been sent, once the machine has had its say: reads until nothing
// has come for a while of the machine's tests.
std::string drain(int peer) {
    std::string got;
    char buffer[65536];
    for (int quiet = 0; quiet < 300;) {
        machineTest();
        ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return got;
}

const char* wireName(Wire w) {
    return w == Wire::Listen ? "listen:" : "fd:N,telnet";
}

// Will echo, will suppress go-ahead, do suppress go-ahead: what every telnet line opens with.
const std::string opening = "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03";

TEST(HostileCaller, AnOptionRefusedIsAnsweredOnceHoweverOftenAsked) {
    struct Row {
        const char* what;
        std::string request;
        std::string answer;
    } rows[] = {
        {"do 99", "\xFF\xFD\x63", "\xFF\xFC\x63"},
        {"will 99", "\xFF\xFB\x63", "\xFF\xFE\x63"},
        {"will echo (the client may not echo)", "\xFF\xFB\x01", "\xFF\xFE\x01"},
    };
    for (Wire wire : {Wire::SocketPair, Wire::Listen}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(wireName(wire)) + ", " + row.what);
            Caller caller;
            startTelnetLine(wire, caller);
            const std::size_t total = 300000 - 300000 % row.request.size();
            ASSERT_EQ(flood(caller.peer(), row.request, total), total);
            std::string got = drain(caller.peer());
            // Compared whole only when short: a failure would otherwise print megabytes.
            ASSERT_EQ(got.size(), opening.size() + row.answer.size());
            EXPECT_EQ(got, opening + row.answer);
            ASSERT_EQ(::write(caller.peer(), "ok", 2), 2);
            EXPECT_EQ(receiveFromPort(2), "ok") << "the line still serves the caller";
            portClose();
        }
    }
}

TEST(HostileCaller, AnswersNeverReadAreDroppedNotQueued) {
    // Each pair turns our echo off and on again: two changes of state, two answers, forever.
    const std::string toggle = "\xFF\xFE\x01\xFF\xFD\x01";
    const std::size_t total = 16 * 1024 * 1024;
    for (Wire wire : {Wire::SocketPair, Wire::Listen}) {
        SCOPED_TRACE(wireName(wire));
        Caller caller;
        startTelnetLine(wire, caller);
        std::size_t sent = flood(caller.peer(), toggle, total - total % toggle.size());
        EXPECT_EQ(sent, total - total % toggle.size()) << "the line kept reading the caller";
        std::string answers = drain(caller.peer());
        // What the host's socket buffers (up to 4 MB for TCP) and the line's own output bound
        // hold, no more.
        EXPECT_LT(answers.size(), total / 2);
        EXPECT_GT(answers.size(), opening.size()) << "answers went out while there was room";
        ASSERT_EQ(::write(caller.peer(), "ok", 2), 2);
        EXPECT_EQ(receiveFromPort(2), "ok");
        portClose();
    }
}

TEST(HostileCaller, AHangUpBehindUnreadInputIsSeenAtOnce) {
    struct Row {
        const char* what;
        bool tcp;
        std::function<void(int)> end;
    } rows[] = {
        {"TCP close", true, [](int fd) { close(fd); }},
        {"TCP reset", true, [](int fd) { resetSocket(fd); }},
        {"socket pair close", false, [](int fd) { close(fd); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TcpListener host;
        SocketCaller pair;
        int peer = -1;
        if (row.tcp) {
            startMachineWithLines({"tcp:127.0.0.1:" + std::to_string(host.port), "", "", ""});
            peer = host.acceptOne();
        } else {
            startMachineWithLines({pair.comLine(), "", "", ""});
            peer = pair.peer;
            pair.peer = -1;
        }
        ASSERT_GE(peer, 0);
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
        // The FOSSIL's buffer fills and nobody reads it: the line holds the rest of the
        // caller's Ctrl-A presses, and the host holds what is past the line's own limit.
        openCallerPort(true);
        std::size_t sent = flood(peer, "\x01", 64 * 1024);
        ASSERT_GT(sent, 40u * 1024u);
        for (int i = 0; i < 100; ++i)
            machineTest(); // the line takes its fill
        ASSERT_TRUE(portCharReady());
        ASSERT_TRUE(portCarrier());
        row.end(peer);
        // A thousand tests are a second of the machine's clock.
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }, 1000));
        portClose();
    }
}

} // namespace
