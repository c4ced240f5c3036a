// Time from the caller's byte leaving its socket to the door taking it in its key wait, with each
// driver (the wait loop alone: the 20 ms pause after each key is not part of it). Keys come at
// random moments, some after long pauses, so the door is sometimes busy and sometimes idle.
// Usage: bench_serial_latency [samples] [fossil|internal]   (default 2000, both drivers)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "bench/serial_bench.h"
#include "kit/session/input.h"

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    using Clock = std::chrono::steady_clock;
    for (bool fossil : {true, false}) {
        if (!driverWanted(argc, argv, fossil)) continue;
        SerialBench bench(fossil);
        int caller = bench.caller;
        std::vector<Clock::time_point> sentAt(static_cast<std::size_t>(samples));
        std::atomic<int> taken{0};
        // One byte at a time, each at a random moment after the door took the one before, so
        // that the door is sometimes busy and sometimes deep in its idle wait.
        std::thread typist([&] {
            std::mt19937 rng(6502);
            for (int i = 0; i < samples; ++i) {
                while (taken.load() < i)
                    std::this_thread::yield();
                // Every fiftieth key comes after a long pause, when the door waits deep idle.
                auto pause = i % 50 == 49 ? 150000 : 200 + rng() % 2800;
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
                char key = static_cast<char>('a' + i % 26);
                sentAt[static_cast<std::size_t>(i)] = Clock::now();
                if (write(caller, &key, 1) != 1) std::perror("write");
            }
        });
        std::vector<double> micros;
        for (int i = 0; i < samples; ++i) {
            std::uint8_t key = 0;
            waitForKey(key);
            auto now = Clock::now();
            micros.push_back(
                std::chrono::duration<double, std::micro>(now - sentAt[static_cast<std::size_t>(i)])
                    .count());
            taken.store(i + 1);
        }
        typist.join();
        std::sort(micros.begin(), micros.end());
        auto at = [&](double q) {
            return micros[static_cast<std::size_t>(q * (micros.size() - 1))];
        };
        std::printf("key latency %-8s: %d keys, median %.1f us, p99 %.1f us, max %.1f us\n",
                    driverName(fossil), samples, at(0.5), at(0.99), micros.back());
    }
    return 0;
}
