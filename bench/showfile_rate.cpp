// The rate at which doorShowFile sends a generated 1 MiB ANSI art file to a socket caller on
// COM1 with the local screen on (through the ANSI interpreter), for each driver, on the host's
// clock. The caller reads on a thread of its own.
// Usage: bench_showfile_rate [KiB] [fossil|internal]   (default 1024, both drivers)
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/ansi_art.h"
#include "kit/comm/port.h"
#include "kit/session/session.h"
#include "kit/session/showfile.h"
#include "kit/session/startup.h"
#include "platform/board.h"

namespace {

bool wanted(int argc, char** argv, bool fossil) {
    return argc < 3 || std::string(argv[2]) == (fossil ? "fossil" : "internal");
}

} // namespace

int main(int argc, char** argv) {
    std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    std::string art = makeAnsiArt(kib << 10);
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("showfile-rate-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::ofstream("ART.ANS", std::ios::binary) << art;
    std::ofstream("DOOR.SYS", std::ios::binary) << doorSys();

    for (bool fossil : {true, false}) {
        if (!wanted(argc, argv, fossil)) continue;
        std::ofstream("QBXINF.CTL", std::ios::binary) << "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n"
                                                      << (fossil ? "" : "INTERNAL\r\n");
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
        MachineSettings settings;
        settings.console = ConsoleKind::None;
        settings.driveC = folder.string();
        settings.comLines[0] = "fd:" + std::to_string(fds[0]);
        machineStart(settings, {});
        kitModulesInit();
        doorInit("QBXINF.CTL");

        // What start-up sent is read first; then the file, and the colour put back after it.
        std::atomic<std::size_t> received{0};
        std::atomic<bool> counting{false};
        std::thread reader([&] {
            char buffer[65536];
            for (;;) {
                ssize_t n = read(fds[1], buffer, sizeof buffer);
                if (n <= 0) break;
                if (counting) received += static_cast<std::size_t>(n);
            }
        });
        portFlushOutput();
        machineFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        counting = true;
        std::size_t expected = art.size() + 7; // "\x1b[0;37m" after the file

        auto start = std::chrono::steady_clock::now();
        doorShowFile("ART");
        portFlushOutput();
        while (received.load() < expected)
            machineTest();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("doorShowFile %-8s: %zu KiB of ANSI art to a socket caller and the local "
                    "screen in %.3f s = %.1f MB/s (%s)\n",
                    fossil ? "FOSSIL" : "INTERNAL", art.size() >> 10, seconds,
                    static_cast<double>(art.size()) / 1e6 / seconds,
                    fossil ? "floor 20 MB/s" : "floor 5 MB/s");
        portClose();
        shutdown(fds[1], SHUT_RDWR);
        reader.join();
        close(fds[0]);
        close(fds[1]);
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
