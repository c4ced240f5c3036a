// What the kernel counts of a waiting process, for the idle benchmarks: its CPU time and its
// wake-ups so far.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// A process's CPU time and wake-ups so far, as the kernel counts them: run time in nanoseconds
// (exact, where the tick-sampled times would round a waiting door's to nothing) and the times it
// gave up the CPU to wait.
struct Counts {
    double cpu = 0;
    long wakes = 0;
};
inline Counts countsOf(pid_t pid) {
    Counts c;
    std::string proc = "/proc/" + std::to_string(pid);
    if (FILE* f = std::fopen((proc + "/schedstat").c_str(), "r")) {
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) c.cpu = static_cast<double>(ns) / 1e9;
        std::fclose(f);
    }
    if (FILE* f = std::fopen((proc + "/status").c_str(), "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, f))
            if (std::sscanf(text, "voluntary_ctxt_switches: %ld", &c.wakes) == 1) break;
        std::fclose(f);
    }
    return c;
}
