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
        doorformat::Mark mark = doorformat::markAt(text, i);
        if (mark.kind == doorformat::MarkKind::Code) {
            writeRun(run);
            run.clear();
            setColours(mark.colours);
        } else {
            run += c; // one backtick, for "``" and for what is no code
        }
        i += mark.length - 1;
    }
    writeRun(run);
}
