// What being known to the other nodes costs a waiting door: 100 doors of one door folder wait in
// doorReadKey for their callers' keys, known to each other (doorSetActivity, their mailboxes in
// their idle waits), against 100 doors that wait the same way and are not. The wake-ups a second
// (the times a door blocked and was woken, as the kernel counts them) and the CPU of all the
// doors together, measured from outside once their waits have settled; the two kinds run in
// alternating pairs and the medians count. Each door known to the others checks at its key that
// it lists them all.
// Usage: bench_nodes_idle_cpu [seconds] [doors] [pairs]   (default 5 s, 100 doors, 2 pairs)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/idle_doors.h"
#include "bench/median.h"
#include "kit/nodes/nodes.h"
#include "kit/session/keyevents.h"
#include "kit/session/session.h"
#include "platform/board.h"
#include "platform/machine.h"
#include "tests/caller_port.h"

namespace {

// What a door reports when its key came: whether it was known, and how many it listed then.
struct Report {
    int known = 0;
    int listed = 0;
};

[[noreturn]] void door(int line, const std::string& folder, int node, bool known, int report) {
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.comLines[0] = "fd:" + std::to_string(line);
    settings.currentDir = folder;
    machineStart(settings, {});
    openCallerPort(true);
    session.nodeNumber = static_cast<std::uint8_t>(node);
    session.userFirstName = "IDLE";
    session.userLastName = "CALLER";
    Report r;
    if (known) r.known = doorSetActivity("waiting") ? 1 : 0;
    if (write(report, "r", 1) != 1) _exit(1);
    DoorKey key = doorReadKey();
    if (known) r.listed = static_cast<int>(doorNodesInDoor().size());
    if (write(report, &r, sizeof r) != sizeof r) _exit(1);
    _exit(key.character == 'k' ? 0 : 1);
}

struct Run {
    double wakesPerSecond = 0; // a door's, the mean of all
    double cores = 0;          // all doors' together
    bool ok = false;
};

Run runDoors(int doors, bool known, const std::string& folder, double seconds) {
    IdleDoors d(doors, [&](int line, int report, int index) {
        door(line, folder, index % 250 + 1, known, report);
    });
    int ready = d.waitReady();
    IdleDoors::Figures f = d.measure(seconds);
    int reported = 0;
    bool listedAll = true;
    Report got;
    while (read(d.report, &got, sizeof got) == sizeof got) {
        ++reported;
        // A door that had its key may have left before another lists: at least itself, at most all.
        if (known)
            listedAll = listedAll && got.known == 1 && got.listed >= 1 && got.listed <= doors;
    }
    bool allWell = d.allEndedWell();
    return {f.wakesPerSecond, f.cores, allWell && listedAll && ready == doors && reported == doors};
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 5.0;
    int doors = argc > 2 ? std::max(2, std::atoi(argv[2])) : 100;
    int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    constexpr double ratioFloor = 1.3;

    // The door folder and the meeting place in a folder of the run's own.
    std::string scratch = (std::filesystem::temp_directory_path() / "nodes-idle-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) return 2;
    setenv("TMPDIR", scratch.c_str(), 1);

    std::vector<double> plainWakes, knownWakes, plainCores, knownCores, cpuRatios, wakeRatios;
    bool ok = true;
    for (int pair = 0; pair < count; ++pair) {
        Run plain = runDoors(doors, false, scratch, seconds);
        Run known = runDoors(doors, true, scratch, seconds);
        ok = ok && plain.ok && known.ok;
        plainWakes.push_back(plain.wakesPerSecond);
        knownWakes.push_back(known.wakesPerSecond);
        plainCores.push_back(plain.cores);
        knownCores.push_back(known.cores);
        cpuRatios.push_back(plain.cores > 0 ? known.cores / plain.cores : 0);
        wakeRatios.push_back(plain.wakesPerSecond > 0 ? known.wakesPerSecond / plain.wakesPerSecond
                                                      : 0);
    }
    std::filesystem::remove_all(scratch);

    std::printf("%d doors of one folder waiting in doorReadKey, %.0f s a run, %d alternating "
                "pairs (medians)\n",
                doors, seconds, count);
    std::printf("%-28s %14s %12s\n", "", "wake-ups a s", "CPU cores");
    std::printf("%-28s %14.1f %12.5f\n", "not known to the others", median(plainWakes),
                median(plainCores));
    std::printf("%-28s %14.1f %12.5f\n", "known to the others", median(knownWakes),
                median(knownCores));
    double cpu = median(cpuRatios), wakes = median(wakeRatios);
    bool pass = ok;
    auto floor = [&](const char* what, double value, bool met) {
        std::printf("%-36s %8.3f (at most %.2f)%s\n", what, value, ratioFloor,
                    met ? "" : "  MISSED");
        pass = pass && met;
    };
    floor("CPU: known / not known", cpu, cpu <= ratioFloor);
    floor("wake-ups: known / not known", wakes, wakes <= ratioFloor);
    if (!ok) std::printf("a door did not report its wait, or did not list the others\n");
    return pass ? 0 : 1;
}
