// The formatted colour output's rate against doorWrite of the same bytes: a caller with ANSI on
// a socket, the local screen through the ANSI interpreter, as a door's listing runs. doorPrint
// formats and acts on its codes; the other side writes the bytes doorPrint sends, colour
// sequences included. The ratio must stay at half or more.
// Usage: bench_format_rate [lines] [pair|tcp]   (default 200000 lines on a socket pair; tcp: a
//        loopback TCP connection handed over as fd:N, as a socket host hands its caller over)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"

#include "bench/serial_bench.h"
#include "kit/session/format.h"
#include "kit/session/output.h"
#include "platform/machine.h"

namespace {

constexpr double floorRatio = 0.5;

// The byte that follows the last line: the caller has everything once it has come.
constexpr char lastByte = '\x04';

// Reads what the caller is sent until the line closes: all of it, and when the last line's
// byte came.
void drain(int fd, std::string& bytes, std::chrono::steady_clock::time_point& allCame) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.back() == lastByte) allCame = std::chrono::steady_clock::now();
    }
}

BenchSocket socketKind = BenchSocket::Pair;

// Lines a second as the caller receives them: from the first line written to the last byte's
// arrival at the caller, the line still open (a door goes on after a listing).
template <typename Write> double linesPerSecond(int lines, std::string& sent, Write write) {
    SerialBench bench(true, ConsoleKind::None, socketKind);
    session.ansiMode = 1;
    session.localAnsi = 1;
    session.moreEnabled = 0;
    session.defaultForeground = 7;
    std::string received;
    auto start = std::chrono::steady_clock::now();
    auto allCame = start;
    std::thread reader(drain, bench.caller, std::ref(received), std::ref(allCame));
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        write(i);
    sendToCaller(std::string_view(&lastByte, 1));
    portFlushOutput();
    machineFlush();
    // The caller has had time for everything the door sent, however its line holds the last bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shutdown(bench.line, SHUT_WR);
    reader.join();
    double seconds = std::chrono::duration<double>(allCame - start).count();
    sent = received;
    return lines / seconds;
}

} // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (argc > 2 && std::string(argv[2]) == "tcp") socketKind = BenchSocket::Tcp;
    const std::string name = "JOHN DOE";
    auto printed = [&](int i) {
        doorPrint("`yellow`Calls: `white`{:>6} `bright white on blue`{}`default` done\n", i, name);
    };
    auto written = [&](int i) {
        std::string number = std::to_string(i);
        doorWrite("\x1b[1;33mCalls: \x1b[1;37m" +
                  std::string(6 - std::min<std::size_t>(6, number.size()), ' ') + number +
                  " \x1b[1;37m\x1b[44m" + name + "\x1b[0;37m\x1b[40m done");
        doorWriteLine();
    };
    // The best rate of five rounds gives the ratio; the median and the slowest round's time say
    // whether the line held the caller's last bytes back (a stall of a round, not of every one).
    double best[2] = {0, 0};
    std::vector<double> millis[2];
    std::string sent[2];
    for (int round = 0; round < 5; ++round) {
        double rate[2] = {linesPerSecond(lines, sent[0], printed),
                          linesPerSecond(lines, sent[1], written)};
        for (int side = 0; side < 2; ++side) {
            best[side] = std::max(best[side], rate[side]);
            millis[side].push_back(lines / rate[side] * 1000);
        }
    }
    const char* names[2] = {"doorPrint with colour codes", "doorWrite of the same bytes"};
    for (int side = 0; side < 2; ++side)
        std::printf("%s   %9.0f lines/s, %zu bytes to the caller; %d lines in %.1f ms (median), "
                    "%.1f ms (slowest)\n",
                    names[side], best[side], sent[side].size(), lines, median(millis[side]),
                    *std::max_element(millis[side].begin(), millis[side].end()));
    double ratio = best[0] / best[1];
    std::printf("ratio %.2f (floor %.2f)%s\n", ratio, floorRatio,
                sent[0] == sent[1] ? "" : "  -- the bytes differ!");
    return ratio >= floorRatio && sent[0] == sent[1] ? 0 : 1;
}
