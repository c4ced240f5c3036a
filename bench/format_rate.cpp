// The formatted colour output's rate against doorWrite of the same bytes: a caller with ANSI on
// a socket, the local screen through the ANSI interpreter, as a door's listing runs. doorPrint
// formats and acts on its codes; the other side writes the bytes doorPrint sends, colour
// sequences included. The ratio must stay at half or more.
// Usage: bench_format_rate [lines]   (default 200000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/serial_bench.h"
#include "kit/session/format.h"
#include "kit/session/output.h"
#include "platform/machine.h"

namespace {

constexpr double floorRatio = 0.5;

// Reads what the caller is sent until the line closes: all of it.
void drain(int fd, std::string& bytes) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
}

template <typename Write> double linesPerSecond(int lines, std::string& sent, Write write) {
    SerialBench bench(true);
    session.ansiMode = 1;
    session.localAnsi = 1;
    session.moreEnabled = 0;
    session.defaultForeground = 7;
    std::string received;
    std::thread reader(drain, bench.caller, std::ref(received));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        write(i);
    portFlushOutput();
    machineFlush();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    shutdown(bench.line, SHUT_WR);
    reader.join();
    sent = received;
    return lines / seconds;
}

} // namespace

int main(int argc, char** argv) {
    int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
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
    double best[2] = {0, 0};
    std::string sent[2];
    for (int round = 0; round < 3; ++round) {
        best[0] = std::max(best[0], linesPerSecond(lines, sent[0], printed));
        best[1] = std::max(best[1], linesPerSecond(lines, sent[1], written));
    }
    std::printf("doorPrint with colour codes   %9.0f lines/s, %zu bytes to the caller\n", best[0],
                sent[0].size());
    std::printf("doorWrite of the same bytes   %9.0f lines/s, %zu bytes to the caller\n", best[1],
                sent[1].size());
    double ratio = best[0] / best[1];
    std::printf("ratio %.2f (floor %.2f)%s\n", ratio, floorRatio,
                sent[0] == sent[1] ? "" : "  -- the bytes differ!");
    return ratio >= floorRatio && sent[0] == sent[1] ? 0 : 1;
}
