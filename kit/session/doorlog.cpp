#include "kit/session/doorlog.h"

#include <string>

#include "platform/cp437.h"
#include "platform/eventlog.h"

void doorLog(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127)
            line += '?';
        else
            cp437::appendUtf8(line, cp437::glyphs[b]);
    }
    eventLog(line);
}
