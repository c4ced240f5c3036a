// What a door waiting for its caller's key costs the host, with the status line off and on (the
// kit refreshes it, with its time check, once per thousand passes of the wait): the wake-ups a
// second (the times the door blocked and was woken, as the kernel counts them) and its CPU, for
// one door and for many doors waiting at once. Each door is a process of its own with a socket
// caller on COM1, measured from outside once its wait has settled; off and on run in alternating
// pairs and the medians count.
// Usage: bench_serial_idle_cpu [seconds] [doors] [pairs] [fossil|internal]
//        (default 5 s, 1000 doors, 3 pairs for one door and 1 for the many, the FOSSIL)
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/idle_doors.h"
#include "bench/median.h"
#include "bench/serial_bench.h"
#include "kit/session/input.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"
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

// What a door reports when its key came: how long it waited and how often its clock changed.
struct Wait {
    double wall = 0;
    int clockChanges = 0;
};

// A door process: says it is ready, waits for its caller's key and reports the wait.
[[noreturn]] void door(int line, bool fossil, bool status, int report) {
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.comLines[0] = "fd:" + std::to_string(line);
    machineStart(settings, {});
    openCallerPort(fossil);
    if (status) {
        statusLineOn();
        machineSetIdleHook(watchTheClock);
    }
    if (write(report, "r", 1) != 1) _exit(1);
    auto start = std::chrono::steady_clock::now();
    std::uint8_t key = 0;
    waitForKey(key);
    Wait w{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
           clockChanges};
    if (write(report, &w, sizeof w) != sizeof w) _exit(1);
    _exit(key == 'k' ? 0 : 1);
}

struct Run {
    double wakesPerSecond = 0; // a door's, the mean of all
    double cores = 0;          // all doors' together
    double clockPerSecond = 0; // the status clock's changes a second, the mean of all
    bool ok = false;
};

// `doors` doors wait at once; once all wait and a second has passed, each is measured for
// `seconds`; then each caller types a key.
Run runDoors(int doors, bool fossil, bool status, double seconds) {
    IdleDoors d(doors, [&](int line, int report, int) { door(line, fossil, status, report); });
    int ready = d.waitReady();
    IdleDoors::Figures f = d.measure(seconds);
    Run run;
    run.wakesPerSecond = f.wakesPerSecond;
    run.cores = f.cores;
    int reported = 0;
    Wait w;
    while (read(d.report, &w, sizeof w) == sizeof w) {
        ++reported;
        run.clockPerSecond += w.clockChanges / w.wall;
    }
    bool allWell = d.allEndedWell();
    run.ok = allWell && ready == doors && reported == doors;
    run.clockPerSecond /= std::max(1, reported);
    return run;
}

struct Medians {
    Run off, on;
    double ratio = 0; // CPU on / off, the median of the pairs' ratios
    bool ok = true;
};

Medians pairs(int doors, int count, bool fossil, double seconds) {
    std::vector<double> offWakes, onWakes, offCores, onCores, clock, ratios;
    Medians m;
    for (int pair = 0; pair < count; ++pair) {
        Run off = runDoors(doors, fossil, false, seconds);
        Run on = runDoors(doors, fossil, true, seconds);
        m.ok = m.ok && off.ok && on.ok;
        offWakes.push_back(off.wakesPerSecond);
        onWakes.push_back(on.wakesPerSecond);
        offCores.push_back(off.cores);
        onCores.push_back(on.cores);
        clock.push_back(on.clockPerSecond);
        ratios.push_back(off.cores > 0 ? on.cores / off.cores : 0);
    }
    m.off = Run{median(offWakes), median(offCores), 0, m.ok};
    m.on = Run{median(onWakes), median(onCores), median(clock), m.ok};
    m.ratio = median(ratios);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 5.0;
    int many = argc > 2 ? std::max(2, std::atoi(argv[2])) : 1000;
    int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
    bool fossil = argc < 5 || std::string(argv[4]) != "internal";
    constexpr double ratioFloor = 1.3, wakesFloor = 25, coresFloor = 0.3;

    Medians one = pairs(1, count > 0 ? count : 3, fossil, seconds);
    Medians all = pairs(many, count > 0 ? count : 1, fossil, seconds);
    std::printf("idle wait, %s driver, %.0f s a run, status line off and on in alternating pairs "
                "(medians)\n",
                driverName(fossil), seconds);
    std::printf("%-10s %-10s %14s %12s %14s\n", "doors", "status", "wake-ups a s", "CPU cores",
                "status clock/s");
    for (const auto* m : {&one, &all}) {
        int doors = m == &one ? 1 : many;
        std::printf("%-10d %-10s %14.1f %12.5f %14s\n", doors, "off", m->off.wakesPerSecond,
                    m->off.cores, "-");
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.2f", m->on.clockPerSecond);
        std::printf("%-10d %-10s %14.1f %12.5f %14s\n", doors, "on", m->on.wakesPerSecond,
                    m->on.cores, clock);
    }
    bool pass = one.ok && all.ok;
    auto floor = [&](const char* what, double value, const char* bound, double limit, bool met) {
        std::printf("%-44s %8.3f (%s %.2f)%s\n", what, value, bound, limit, met ? "" : "  MISSED");
        pass = pass && met;
    };
    floor("1 door: CPU status on / off", one.ratio, "at most", ratioFloor, one.ratio <= ratioFloor);
    std::string manyRatio = std::to_string(many) + " doors: CPU status on / off";
    floor(manyRatio.c_str(), all.ratio, "at most", ratioFloor, all.ratio <= ratioFloor);
    floor("1 door, status on: wake-ups a second", one.on.wakesPerSecond, "at most", wakesFloor,
          one.on.wakesPerSecond <= wakesFloor);
    std::string manyCores = std::to_string(many) + " doors, status on: CPU cores";
    floor(manyCores.c_str(), all.on.cores, "under", coresFloor, all.on.cores < coresFloor);
    if (!one.ok || !all.ok) std::printf("a door did not report its wait\n");
    return pass ? 0 : 1;
}
