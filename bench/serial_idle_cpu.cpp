// CPU used by a door waiting for its caller's key, with each driver, without and with the status
// line (which the kit refreshes, with its time check, once per thousand passes of the wait), and
// how often the status line's clock came round meanwhile.
// Usage: bench_serial_idle_cpu [seconds] [fossil|internal]   (default 10, both drivers)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench/serial_bench.h"
#include "kit/session/input.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/video.h"

namespace {

// The status line as the door has it: a caller with an hour left, the clock started now.
void statusLineOn() {
    session.statusLineOn = 1;
    session.statusRedraw = 1;
    session.screenRows = 25;
    session.timeLeft = 60;
    session.userFirstName = "IDLE";
    session.userLastName = "CALLER";
    std::uint16_t hundredths;
    dosGetTime(session.startHour, session.startMinute, session.startSecond, hundredths);
    crtWindow(1, 1, 80, 24);
}

// Counts the changes of the status line's clock (columns 70 to 79 of row 25), looked at whenever
// the machine idles.
int clockChanges = 0;
std::uint8_t shownClock[20];
void watchTheClock() {
    const std::uint8_t* row = videoSegmentMemory(videoActiveSegment()) + 24 * 160 + 69 * 2;
    if (std::memcmp(row, shownClock, sizeof shownClock) != 0) {
        std::memcpy(shownClock, row, sizeof shownClock);
        ++clockChanges;
    }
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 10.0;
    for (bool status : {false, true})
        for (bool fossil : {true, false}) {
            if (!driverWanted(argc, argv, fossil)) continue;
            SerialBench bench(fossil);
            int caller = bench.caller;
            if (status) {
                statusLineOn();
                clockChanges = 0;
                std::memset(shownClock, 0, sizeof shownClock);
                machineSetIdleHook(watchTheClock);
            }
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
            machineSetIdleHook(nullptr);
            std::printf("idle wait %-8s %-15s: key %c after %.2f s, CPU %.3f s = %.3f %% of one "
                        "core, max RSS %ld KiB",
                        driverName(fossil), status ? "status line on" : "status line off", key,
                        wall, cpu, 100.0 * cpu / wall, maxResidentKiB());
            if (status)
                std::printf(", status clock came round %d times (%.2f a second)", clockChanges,
                            clockChanges / wall);
            std::printf("\n");
        }
    return 0;
}
