// How fast the local ANSI interpreter draws typical colour ANSI art into video memory.
// Usage: bench_ansi_throughput [MiB]   (default 64)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "kit/ansi/ansi.h"
#include "platform/board.h"
#include "platform/cp437.h"
#include "platform/crt.h"

namespace {

// Art as drawing programs save it: screens of rows of coloured runs (blocks, shades, box lines
// and words), a colour change every few characters, CR LF at each row's end and an occasional
// cursor position and clear.
std::string makeArt(std::size_t bytes) {
    static constexpr auto glyphs = "░▒▓█▄▀▌▐─│┌┐└┘├┤┬┴┼═║╔╗╚╝"_cp437;
    static const char* const words[] = {"Welcome", "to", "the", "BBS", "Node", "Files", "Mail"};
    static const char* const colours[] = {"\x1b[0;1;33m", "\x1b[44m",      "\x1b[37m",
                                          "\x1b[1;34m",   "\x1b[0;36;40m", "\x1b[31m",
                                          "\x1b[0m",      "\x1b[1;5;35m",  "\x1b[32;41m"};
    std::mt19937 rng(1994);
    std::string art;
    art.reserve(bytes + 4096);
    int row = 1;
    while (art.size() < bytes) {
        if (row == 1) art += "\x1b[2J\x1b[1;1H";
        if (rng() % 8 == 0)
            art += "\x1b[" + std::to_string(row) + ";" + std::to_string(1 + rng() % 10) + "H";
        int column = 0;
        while (column < 72) {
            art += colours[rng() % std::size(colours)];
            int run = 2 + static_cast<int>(rng() % 12);
            if (rng() % 4 == 0) {
                const char* w = words[rng() % std::size(words)];
                art += w;
                art += ' ';
                column += static_cast<int>(std::char_traits<char>::length(w)) + 1;
            } else {
                char g = glyphs[rng() % glyphs.size()];
                art.append(static_cast<std::size_t>(run), g);
                column += run;
            }
        }
        art += "\r\n";
        row = row == 23 ? 1 : row + 1;
    }
    return art;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    std::string art = makeArt(mib << 20);

    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.virtualClock = true;
    machineStart(settings, {});
    ansiInit();

    // Written in the pieces the kit's output hands over: at most 255 characters each.
    constexpr std::size_t piece = 255;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < art.size(); at += piece)
        ansiWrite(std::string_view(art).substr(at, piece));
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::size_t escapes = 0;
    for (char c : art)
        escapes += c == 27;
    std::printf("ansi art: %.1f MiB, %zu sequences, %.3f s, %.1f MB/s\n",
                static_cast<double>(art.size()) / (1 << 20), escapes, seconds,
                static_cast<double>(art.size()) / 1e6 / seconds);
    return 0;
}
