// What the benchmarks that show a file need: generated ANSI art as BBS files have it (colour
// changes, shades and blocks, cursor moves, CR LF lines), and a DOOR.SYS for a caller on COM1
// with ANSI graphics and an hour left.
#pragma once

#include <string>

inline std::string makeAnsiArt(std::size_t bytes) {
    static const char* const colours[] = {"\x1b[0;34m", "\x1b[1;36m", "\x1b[0;33m",
                                          "\x1b[1;37m", "\x1b[0;35m", "\x1b[1;32m"};
    static const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF', ' '};
    std::string art;
    art.reserve(bytes + 256);
    unsigned n = 0;
    while (art.size() < bytes) {
        std::string line;
        while (line.size() < 76) {
            line += colours[n % 6];
            for (unsigned k = 0; k < 5 + n % 7; ++k)
                line += shades[(n + k) % 7];
            if (n % 11 == 0) line += "\x1b[3C";
            ++n;
        }
        art += line + "\r\n";
    }
    art.resize(bytes);
    return art;
}

inline std::string doorSys() {
    std::string s;
    for (int i = 1; i <= 52; ++i)
        s += (i == 1    ? "COM1:"
              : i == 5  ? "38400"
              : i == 10 ? "Bench Caller"
              : i == 19 ? "60"
              : i == 20 ? "GR"
                        : "") +
             std::string("\r\n");
    return s;
}
