// Shared set-up of the serial benchmarks: a machine on the host clock with a socket caller on
// COM1, and the kit's port opened through either driver.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/board.h"
#include "tests/caller_port.h"

struct SerialBench {
    int line = -1, caller = -1;
    explicit SerialBench(bool fossil, ConsoleKind console = ConsoleKind::None) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        line = fds[0];
        caller = fds[1];
        MachineSettings settings;
        settings.console = console;
        settings.comLines[0] = "fd:" + std::to_string(line);
        machineStart(settings, {});
        openCallerPort(fossil);
    }
    ~SerialBench() {
        portClose();
        close(caller);
        close(line);
    }
};

inline const char* driverName(bool fossil) {
    return fossil ? "FOSSIL" : "INTERNAL";
}

// The rate each driver's figures must stay above.
inline const char* floorNote(bool fossil) {
    return fossil ? " (floor 20 MB/s)" : " (floor 5 MB/s)";
}

// The second argument, when given, picks one driver.
inline bool driverWanted(int argc, char** argv, bool fossil) {
    if (argc < 3) return true;
    return std::string(argv[2]) == (fossil ? "fossil" : "internal");
}

// The process's CPU time as the scheduler counts it (getrusage may only sample it at ticks).
inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline long maxResidentKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
