#include "kit/session/format.h"

#include <algorithm>

#include "kit/session/output.h"
#include "kit/session/session.h"

namespace {

constexpr std::size_t longestWrite = 255; // what one doorWrite carries

// Text up to a line end, in pieces doorWrite carries whole.
void writeRun(std::string_view text) {
    while (!text.empty()) {
        doorWrite(text.substr(0, longestWrite));
        text.remove_prefix(std::min(text.size(), longestWrite));
    }
}

void setColours(const doorformat::Colours& colours) {
    if (colours.defaults) {
        doorSetForeground(session.defaultForeground);
        doorSetBackground(session.defaultBackground);
        return;
    }
    if (colours.foreground >= 0) doorSetForeground(static_cast<std::uint16_t>(colours.foreground));
    if (colours.background >= 0) doorSetBackground(static_cast<std::uint16_t>(colours.background));
}

} // namespace

void doorformat::appendLiteral(fmt::format_context::iterator& out, std::string_view text) {
    for (char c : text) {
        *out++ = c;
        if (c == codeMark) *out++ = c;
    }
}

void doorWriteColours(std::string_view text) {
    std::string run; // what is written next, without its codes
    auto endLine = [&] {
        if (!run.empty() && run.back() == '\r') run.pop_back(); // CR LF is one line end
        // doorWriteLine's text shares 255 characters with its CR LF.
        if (run.size() > longestWrite - 2) {
            writeRun(run);
            run.clear();
        }
        doorWriteLine(run);
        run.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            endLine();
            continue;
        }
        if (c != doorformat::codeMark) {
            run += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == doorformat::codeMark) {
            run += c;
            ++i;
            continue;
        }
        std::size_t end = text.find(doorformat::codeMark, i + 1);
        doorformat::Colours colours;
        if (end == std::string_view::npos ||
            !doorformat::parseCode(text.substr(i + 1, end - i - 1), colours)) {
            run += c; // not a code: written as it stands
            continue;
        }
        writeRun(run);
        run.clear();
        setColours(colours);
        i = end;
    }
    writeRun(run);
}
