// How fast console output lands in video memory: long text runs, short writes, and one
// character at a time, with the window scrolling as it fills.
// Usage: bench_crt_write [MiB]   (default 64)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/board.h"
#include "platform/crt.h"

namespace {

// Rows of text of varying length, each ended by CR LF, like a file being listed.
std::string makeText(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    unsigned n = 1;
    while (text.size() < bytes) {
        n = n * 1103515245u + 12345u;
        std::size_t length = 20 + (n >> 16) % 60;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('!' + (i + n) % 90);
        text += "\r\n";
    }
    return text;
}

template <typename Write> void measure(const char* what, const std::string& text, Write write) {
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.virtualClock = true;
    machineStart(settings, {});
    crtWindow(1, 1, 80, 24);
    auto start = std::chrono::steady_clock::now();
    write(text);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %6.1f MiB, %.3f s, %7.1f MB/s\n", what, text.size() / 1048576.0, seconds,
                text.size() / seconds / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    std::string text = makeText(mib << 20);
    measure("one write of all of it", text, [](const std::string& t) { crtWrite(t); });
    measure("writes of 64 bytes", text, [](const std::string& t) {
        for (std::size_t i = 0; i < t.size(); i += 64)
            crtWrite(std::string_view(t).substr(i, 64));
    });
    std::string small = text.substr(0, text.size() / 8);
    measure("one character at a time", small, [](const std::string& t) {
        for (char c : t)
            crtWrite(c);
    });
}
