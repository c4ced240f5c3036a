// The line input's echo latency: from a caller's key leaving its socket to its echo coming back,
// through the whole path (the port's receive side, the key wait, the editor, the port's send
// side), with each driver. Keys come at random moments, some after long pauses, so the door is
// sometimes busy and sometimes deep in its idle wait. Floor: p99 under 1 ms.
// Usage: bench_lineinput_echo [samples] [fossil|internal]   (default 2000, both drivers)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <random>
#include <thread>
#include <vector>

#include "bench/serial_bench.h"
#include "kit/session/lineinput.h"

namespace {

constexpr int fieldLength = 40;
constexpr double floorMicros = 1000;

// Whatever the door sends until it has been quiet for `quietMillis`.
void drain(int fd, int quietMillis) {
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, quietMillis) > 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    using Clock = std::chrono::steady_clock;
    bool met = true;
    for (bool fossil : {true, false}) {
        if (!driverWanted(argc, argv, fossil)) continue;
        SerialBench bench(fossil);
        session.ansiMode = 1;
        session.defaultForeground = 7;
        int caller = bench.caller;
        std::vector<double> micros;
        std::thread typist([&] {
            std::mt19937 rng(8086);
            drain(caller, 50); // the field's first drawing
            for (int i = 0; i < samples; ++i) {
                if (i % fieldLength == fieldLength - 1) { // a full field: Ctrl-Y, untimed
                    if (write(caller, "\x19", 1) != 1) std::perror("write");
                    drain(caller, 20);
                }
                auto pause = i % 50 == 49 ? 150000 : 200 + rng() % 2800;
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
                char key = static_cast<char>('a' + i % 26);
                auto sent = Clock::now();
                if (write(caller, &key, 1) != 1) std::perror("write");
                char echo = 0;
                pollfd p{caller, POLLIN, 0};
                if (poll(&p, 1, 5000) <= 0 || read(caller, &echo, 1) != 1 || echo != key) {
                    std::fprintf(stderr, "no echo for key %d\n", i);
                    break;
                }
                micros.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
            if (write(caller, "\x1b", 1) != 1) std::perror("write");
        });
        PString<255> line;
        doorLineInput(line, {fieldLength});
        typist.join();
        if (micros.empty()) return 1;
        std::sort(micros.begin(), micros.end());
        auto at = [&](double q) {
            return micros[static_cast<std::size_t>(q * (micros.size() - 1))];
        };
        bool ok = at(0.99) < floorMicros;
        met = met && ok;
        std::printf("line input echo %-8s: %zu keys, p50 %.1f us, p99 %.1f us, max %.1f us "
                    "(floor: p99 under %.0f us) %s\n",
                    driverName(fossil), micros.size(), at(0.5), at(0.99), micros.back(),
                    floorMicros, ok ? "met" : "NOT MET");
    }
    return met ? 0 : 1;
}
