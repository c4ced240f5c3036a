// A hostile telnet caller against the statistics door on loopback: the door (a child process on
// the host clock, listen:127.0.0.1:0) is flooded with option talk that is never read, from the
// moment it connects, and its peak resident size is printed as the flood grows from 10 MB to
// 1 GB, side by side for the plain line and for one that first asks the caller's terminal
// (utf8=auto), whose probe runs under the flood's first half second. Then a flood of text from
// the moment of connecting, which the probe holds back and the door reads slowly: what the door
// took and its peak, on both lines. Last, with 100 KB of Ctrl-A presses unread behind the door's
// input, the caller resets the connection and the time until the door has ended is printed.
//
//   bench_telnet_flood [most MB, 1024 by default]
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "door/statsdoor.h"
#include "platform/board.h"
#include "platform/serial.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A node folder with the door's files: a remote caller on COM1 with time to spare.
std::string makeNode() {
    char pattern[] = "/tmp/telnet-flood-XXXXXX";
    std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/QBXINF.CTL", std::ios::binary) << "BBSTYPE DOORSYS\r\nMAXTIME 999\r\n";
    std::vector<std::string> lines(53);
    lines[1] = "COM1:";
    lines[5] = "38400";
    lines[10] = "FLOOD CALLER";
    lines[15] = "100";
    lines[19] = "999";
    lines[20] = "GR";
    std::ofstream drop(folder + "/DOOR.SYS", std::ios::binary);
    for (std::size_t i = 1; i < lines.size(); ++i)
        drop << lines[i] << "\r\n";
    return folder;
}

struct Door {
    pid_t pid = -1;
    int caller = -1;
    int port = 0, callerPort = 0;
};

// The door in a child of its own, and the caller connected to it; the caller's receive buffer is
// small, so that the door's own queue is what holds what the caller does not read.
Door startDoor(const std::string& folder, const std::string& options = "") {
    int portPipe[2];
    if (pipe(portPipe) != 0) std::exit(1);
    Door d;
    d.pid = fork();
    if (d.pid == 0) {
        close(portPipe[0]);
        if (chdir(folder.c_str()) != 0) _exit(1);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        serialSetListenHook([&](int port) {
            if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
        });
        std::vector<std::string> args = {"statsdoor", "--console=none",
                                         "--com1=listen:127.0.0.1:0" + options};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        SettingsParse parse = machineParseSettings(static_cast<int>(argv.size()), argv.data());
        machineStart(parse.settings, parse.programWords);
        statsDoorMain();
    }
    close(portPipe[1]);
    int port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) std::exit(1);
    close(portPipe[0]);
    d.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 16 * 1024;
    setsockopt(d.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(d.caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
    socklen_t length = sizeof a;
    getsockname(d.caller, reinterpret_cast<sockaddr*>(&a), &length);
    d.port = port;
    d.callerPort = ntohs(a.sin_port);
    fcntl(d.caller, F_SETFL, O_NONBLOCK);
    return d;
}

// From /proc: the door's peak resident size (VmHWM) in KiB.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// What the door's end of the connection holds that the door has not read yet, from
// /proc/net/tcp: the sent bytes count as taken only once the door has read them.
long unreadByDoor(const Door& d) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned local = 0, remote = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%4x %*x %lx:%lx", &local, &remote, &tx,
                        &rx) == 4 &&
            static_cast<int>(local) == d.port && static_cast<int>(remote) == d.callerPort)
            return static_cast<long>(rx);
    }
    return -1;
}

// Waits until the door has read what it was sent (or `patience` seconds have passed).
void untilRead(const Door& d, double patience) {
    Clock::time_point start = Clock::now();
    while (secondsSince(start) < patience) {
        int queued = 0;
        ioctl(d.caller, SIOCOUTQ, &queued);
        if (queued == 0 && unreadByDoor(d) == 0) return;
        usleep(1000);
    }
}

bool ended(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

void stop(Door& d) {
    if (d.caller >= 0) close(d.caller);
    d.caller = -1;
    if (d.pid > 0 && !ended(d.pid)) {
        kill(d.pid, SIGKILL);
        waitpid(d.pid, nullptr, 0);
    }
    d.pid = -1;
}

// Sends `total` bytes of `unit` over and over, or less when the door stops taking them for
// `patience` seconds; what was sent.
std::size_t send(int fd, const std::string& unit, std::size_t total, double patience) {
    std::string block;
    while (block.size() < 256 * 1024)
        block += unit;
    std::size_t sent = 0;
    Clock::time_point lastMoved = Clock::now();
    while (sent < total && secondsSince(lastMoved) < patience) {
        std::size_t at = sent % unit.size();
        ssize_t n = ::write(fd, block.data() + at, std::min(block.size() - at, total - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastMoved = Clock::now();
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return sent;
}

// The lines flooded side by side: the plain telnet line and one that probes the terminal.
constexpr const char* lineOptions[] = {"", ",utf8=auto"};

void flood(const std::string& folder, std::size_t mostMB) {
    // A refused option asked again and again, and our echo turned off and on: two changes of
    // state, two answers, each time round.
    const std::string unit = "\xFF\xFD\x63\xFF\xFE\x01\xFF\xFD\x01";
    std::printf("option talk never read (do 99, dont echo, do echo, ...), from the first byte:\n");
    std::printf("  %10s %16s %16s\n", "sent MB", "plain peak KiB", "utf8=auto KiB");
    Door doors[2];
    for (int i = 0; i < 2; ++i)
        doors[i] = startDoor(folder, lineOptions[i]);
    std::size_t sent[2] = {0, 0};
    Clock::time_point start = Clock::now();
    for (std::size_t mark : {10u, 30u, 100u, 300u, 1024u}) {
        if (mark > mostMB) break;
        std::size_t target = mark * 1024 * 1024;
        target -= target % unit.size();
        long peak[2];
        for (int i = 0; i < 2; ++i) {
            sent[i] += send(doors[i].caller, unit, target - sent[i], 10);
            untilRead(doors[i], 10);
            peak[i] = peakKiB(doors[i].pid);
        }
        std::printf("  %10.0f %16ld %16ld\n", static_cast<double>(target) / (1024 * 1024), peak[0],
                    peak[1]);
        std::fflush(stdout);
        if (sent[0] < target || sent[1] < target) {
            std::printf("  a door stopped taking the flood (plain %.0f MB, utf8=auto %.0f MB)\n",
                        static_cast<double>(sent[0]) / (1024 * 1024),
                        static_cast<double>(sent[1]) / (1024 * 1024));
            break;
        }
        if (secondsSince(start) > 300) {
            std::printf("  (stopped: five minutes)\n");
            break;
        }
    }
    for (Door& d : doors)
        stop(d);
}

// Text from the first byte: the probe holds what comes before the terminal's answer, and after it
// the door takes a key every 20 ms, so the line's bound is what holds the rest.
void textFlood(const std::string& folder, std::size_t mostMB) {
    std::printf("text from the first byte (Ctrl-A), up to %zu MB offered:\n", mostMB);
    std::printf("  %10s %14s %14s\n", "line", "taken MB", "peak KiB");
    for (const char* options : lineOptions) {
        Door d = startDoor(folder, options);
        std::size_t sent = send(d.caller, std::string(1, '\x01'), mostMB * 1024 * 1024, 2);
        std::printf("  %10s %14.1f %14ld\n", *options ? options + 1 : "plain",
                    static_cast<double>(sent) / (1024 * 1024), peakKiB(d.pid));
        std::fflush(stdout);
        stop(d);
    }
}

void resetBehindInput(const std::string& folder) {
    Door d = startDoor(folder);
    // Each Ctrl-A costs the door's input routine 20 ms and never reaches the door.
    std::size_t sent = send(d.caller, std::string(1, '\x01'), 100 * 1024, 5);
    usleep(500 * 1000); // the door's line takes its fill
    linger l{1, 0};
    setsockopt(d.caller, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Clock::time_point reset = Clock::now();
    close(d.caller);
    d.caller = -1;
    const double bound = 30;
    while (!ended(d.pid) && secondsSince(reset) < bound)
        usleep(1000);
    double took = secondsSince(reset);
    if (took < bound) {
        d.pid = -1;
        std::printf("reset with %zu KB of Ctrl-A unread: the door ended %.0f ms later\n",
                    sent / 1024, took * 1000);
    } else {
        std::printf("reset with %zu KB of Ctrl-A unread: the door still ran %.0f s later\n",
                    sent / 1024, bound);
    }
    stop(d);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mostMB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    signal(SIGPIPE, SIG_IGN);
    std::string folder = makeNode();
    flood(folder, mostMB);
    textFlood(folder, mostMB);
    resetBehindInput(folder);
    std::string remove = "rm -rf '" + folder + "'";
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
