// What a door's doorPause costs the host beside a key wait, and how soon it sees a hang-up: the
// wake-ups a second of a door pausing and of a door waiting for a key (the times each blocked and
// was woken, as the kernel counts them), and the time from the caller's hang-up to the pausing
// door's end. Each door is a process of its own with a socket caller on COM1, on the host clock;
// the medians of the runs count.
// Usage: bench_pause_wakeups [seconds] [runs]   (default 3 s a run, 5 runs)
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/median.h"
#include "bench/serial_bench.h"
#include "kit/session/input.h"
#include "kit/session/watch.h"
#include "platform/machine.h"

namespace {

enum class Wait : std::uint8_t { Pause, Key };

// A door process: says it is ready, then pauses (or waits for a key) until its caller hangs up.
[[noreturn]] void door(int line, Wait wait, int report) {
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.comLines[0] = "fd:" + std::to_string(line);
    machineStart(settings, {});
    openCallerPort(true);
    if (write(report, "r", 1) != 1) _exit(1);
    if (wait == Wait::Pause) {
        doorPause(600000);
    } else {
        std::uint8_t key = 0;
        waitForKey(key);
    }
    _exit(3); // the hang-up ends the door inside its wait, with code 0
}

long wakesOf(pid_t pid) {
    long wakes = 0;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, f))
            if (std::sscanf(text, "voluntary_ctxt_switches: %ld", &wakes) == 1) break;
        std::fclose(f);
    }
    return wakes;
}

struct Run {
    double wakesPerSecond = 0;
    double hangUpMillis = 0; // from the caller's close to the door's end
    bool ok = false;
};

Run runDoor(Wait wait, double seconds) {
    int report[2], fds[2];
    if (pipe(report) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    std::fflush(stdout); // the child's end flushes its copy
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(fds[1]);
        door(fds[0], wait, report[1]);
    }
    close(fds[0]);
    close(report[1]);
    char r;
    Run run;
    if (child < 0 || read(report[0], &r, 1) != 1) return run;
    std::this_thread::sleep_for(std::chrono::seconds(1)); // past a fresh wait's short waits
    long before = wakesOf(child);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    long after = wakesOf(child);
    auto hungUp = std::chrono::steady_clock::now();
    run.wakesPerSecond =
        static_cast<double>(after - before) / std::chrono::duration<double>(hungUp - start).count();
    close(fds[1]);
    int st = 0;
    waitpid(child, &st, 0);
    run.hangUpMillis =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count() * 1000;
    close(report[0]);
    run.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 3.0;
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    constexpr double hangUpCeilingMillis = 10;
    bool ok = true;
    double pauseWakes = 0, keyWakes = 0, pauseHangUp = 0;
    for (Wait wait : {Wait::Pause, Wait::Key}) {
        std::vector<double> wakes, hangUps;
        for (int i = 0; i < runs; ++i) {
            Run run = runDoor(wait, seconds);
            ok = ok && run.ok;
            wakes.push_back(run.wakesPerSecond);
            hangUps.push_back(run.hangUpMillis);
        }
        std::printf("%-12s %6.1f wake-ups a second, hang-up to end %5.1f ms (medians of %d runs "
                    "of %.0f s)\n",
                    wait == Wait::Pause ? "doorPause" : "key wait", median(wakes), median(hangUps),
                    runs, seconds);
        (wait == Wait::Pause ? pauseWakes : keyWakes) = median(wakes);
        if (wait == Wait::Pause) pauseHangUp = median(hangUps);
    }
    std::printf("pause / key wait wake-ups: %.2f (ceiling 1.5); the pause's hang-up %.1f ms "
                "(ceiling %.0f ms)%s\n",
                keyWakes > 0 ? pauseWakes / keyWakes : 0, pauseHangUp, hangUpCeilingMillis,
                ok ? "" : "  -- a door did not end with code 0 on its hang-up!");
    return ok && pauseWakes <= keyWakes * 1.5 && pauseHangUp < hangUpCeilingMillis ? 0 : 1;
}
