// Door processes that wait, for the idle benchmarks: each forked with a socket caller and a pipe
// to report on, and measured from outside by what the kernel counts of it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// `doors` door processes; each runs `door(line, report, index)`, which never returns: its caller's
// line, the pipe it writes "r" to once it waits (and then what it reports), and its number.
struct IdleDoors {
    int report = -1; // the pipe's end the benchmark reads
    std::vector<int> callers;
    std::vector<pid_t> children;

    IdleDoors(int doors, const std::function<void(int line, int report, int index)>& door) {
        int ends[2];
        if (pipe(ends) != 0) return;
        report = ends[0];
        for (int i = 0; i < doors; ++i) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) break;
            pid_t child = fork();
            if (child == 0) {
                close(ends[0]);
                close(fds[1]);
                for (int caller : callers)
                    close(caller);
                door(fds[0], ends[1], i);
                _exit(1);
            }
            close(fds[0]);
            if (child < 0) {
                close(fds[1]);
                break;
            }
            callers.push_back(fds[1]);
            children.push_back(child);
        }
        close(ends[1]);
    }
    IdleDoors(const IdleDoors&) = delete;
    IdleDoors& operator=(const IdleDoors&) = delete;

    // How many said they wait.
    int waitReady() {
        int ready = 0;
        char r;
        while (ready < static_cast<int>(children.size()) && read(report, &r, 1) == 1)
            ++ready;
        return ready;
    }

    // Once their waits have settled, each door's wake-ups a second (the mean) and the cores of
    // all together over `seconds`; then every caller types a key.
    struct Figures {
        double wakesPerSecond = 0, cores = 0;
    };
    Figures measure(double seconds) {
        std::this_thread::sleep_for(std::chrono::seconds(1)); // past a fresh wait's short waits
        std::vector<Counts> before, after;
        for (pid_t child : children)
            before.push_back(countsOf(child));
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        for (pid_t child : children)
            after.push_back(countsOf(child));
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int caller : callers)
            if (write(caller, "k", 1) != 1) std::perror("write");
        Figures f;
        for (std::size_t i = 0; i < children.size(); ++i) {
            f.wakesPerSecond += static_cast<double>(after[i].wakes - before[i].wakes) / wall;
            f.cores += (after[i].cpu - before[i].cpu) / wall;
        }
        f.wakesPerSecond /= static_cast<double>(std::max<std::size_t>(1, children.size()));
        return f;
    }

    // Waits for every door; true when each ended with 0.
    bool allEndedWell() {
        bool well = true;
        for (pid_t child : children) {
            int st = 0;
            waitpid(child, &st, 0);
            well = well && WIFEXITED(st) && WEXITSTATUS(st) == 0;
        }
        children.clear();
        return well;
    }

    ~IdleDoors() {
        allEndedWell();
        for (int caller : callers)
            close(caller);
        if (report >= 0) close(report);
    }
};
