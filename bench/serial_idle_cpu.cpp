// CPU used by a door waiting for its caller's key, with each driver.
// Usage: bench_serial_idle_cpu [seconds] [fossil|internal]   (default 10, both drivers)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/serial_bench.h"
#include "kit/session/input.h"

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 10.0;
    for (bool fossil : {true, false}) {
        if (!driverWanted(argc, argv, fossil)) continue;
        SerialBench bench(fossil);
        int caller = bench.caller;
        // The caller types one key after the wait; the thread sleeps until then.
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            char key = 'k';
            if (write(caller, &key, 1) != 1) std::perror("write");
        });
        auto start = std::chrono::steady_clock::now();
        double cpuBefore = cpuSeconds();
        std::uint8_t key = 0;
        waitForKey(key);
        double cpu = cpuSeconds() - cpuBefore;
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        typist.join();
        std::printf("idle wait %-8s: key %c after %.2f s, CPU %.3f s = %.3f %% of one core, "
                    "max RSS %ld KiB\n",
                    driverName(fossil), key, wall, cpu, 100.0 * cpu / wall, maxResidentKiB());
    }
    return 0;
}
