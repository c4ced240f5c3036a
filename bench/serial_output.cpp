// Output rate of a long text sent through doorWrite to a socket caller, with the local screen
// on, for each driver.
// Usage: bench_serial_output [MiB] [fossil|internal]   (default 16, both drivers)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/serial_bench.h"
#include "kit/session/output.h"

namespace {

std::string makeText(std::size_t bytes) {
    static const char* const words[] = {"caller",  "upload", "download", "messages", "node",
                                        "minutes", "sysop",  "bulletin", "files",    "door"};
    std::string text;
    text.reserve(bytes + 128);
    unsigned n = 0;
    while (text.size() < bytes) {
        std::string line;
        while (line.size() < 70) {
            line += words[(n * 7 + line.size()) % 10];
            line += ' ';
            ++n;
        }
        text += line + "\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    std::string text = makeText(mib << 20);
    for (bool fossil : {true, false}) {
        if (!driverWanted(argc, argv, fossil)) continue;
        SerialBench bench(fossil);
        int caller = bench.caller;
        std::atomic<std::size_t> received{0};
        std::thread reader([&] {
            char buffer[65536];
            while (received.load() < text.size()) {
                ssize_t n = read(caller, buffer, sizeof buffer);
                if (n <= 0) break;
                received += static_cast<std::size_t>(n);
            }
        });
        auto start = std::chrono::steady_clock::now();
        // In the pieces a door hands over: at most 255 characters each.
        for (std::size_t at = 0; at < text.size(); at += 255)
            doorWrite(std::string_view(text).substr(at, 255));
        portFlushOutput();
        while (received.load() < text.size())
            machineTest();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reader.join();
        std::printf("doorWrite %-8s: %.1f MiB to the caller and the local screen in %.3f s = "
                    "%.1f MB/s%s, max RSS %ld KiB\n",
                    driverName(fossil), static_cast<double>(text.size()) / (1 << 20), seconds,
                    static_cast<double>(text.size()) / 1e6 / seconds, floorNote(fossil),
                    maxResidentKiB());
    }
    return 0;
}
