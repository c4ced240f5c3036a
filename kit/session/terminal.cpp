// The questions are the terminal's own reports: a cursor position report after a two-byte
// UTF-8 character from the first column (column 2 on a terminal that reads UTF-8, 3 on one that
// draws a byte a column), the RIPscrip query, and, only for a terminal that answered, a second
// report from the far corner, where the cursor stops at the screen's last row and column.
#include "kit/session/terminal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "kit/session/watch.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/serial.h"

namespace {

constexpr std::string_view twoByteCharacter = "\xC3\xA9"; // é
constexpr std::string_view askCursor = "\x1B[6n";
constexpr std::string_view askRip = "\x1B[!";
constexpr std::string_view farCorner = "\x1B[999;999H";
constexpr std::string_view ripAnswer = "RIPSCRIP";
// A terminal that takes no ANSI has its line blanked by blanks: all but the last column, which
// would wrap.
constexpr std::size_t plainWipe = 79;

struct Report {
    int row = 0, column = 0;
};

// The answers among what the caller sent: cursor reports and the RIPscrip answer are taken
// out, every other byte stays in `rest` in its order. A beginning of an answer at the end stays
// in `rest` too: it is either completed by the next bytes or a caller's keys.
struct Answers {
    std::vector<Report> reports;
    bool rip = false;
    std::string rest;
};

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor report ESC [ row ; column R at text[at]: its length, or 0.
std::size_t reportAt(std::string_view text, std::size_t at, Report& report) {
    std::size_t i = at;
    if (i + 1 >= text.size() || text[i] != '\x1B' || text[i + 1] != '[') return 0;
    i += 2;
    auto number = [&](int& value) {
        std::size_t first = i;
        value = 0;
        while (i < text.size() && digit(text[i]) && i - first < 4)
            value = value * 10 + (text[i++] - '0');
        return i > first;
    };
    if (!number(report.row) || i >= text.size() || text[i++] != ';') return 0;
    if (!number(report.column) || i >= text.size() || text[i++] != 'R') return 0;
    return i - at;
}

Answers readAnswers(std::string_view got) {
    Answers a;
    for (std::size_t i = 0; i < got.size();) {
        Report report;
        if (std::size_t length = reportAt(got, i, report)) {
            a.reports.push_back(report);
            i += length;
        } else if (got.substr(i, ripAnswer.size()) == ripAnswer) {
            a.rip = true;
            i += ripAnswer.size();
            for (std::size_t n = 0; n < 6 && i < got.size() && digit(got[i]); ++n)
                ++i; // the version
        } else {
            a.rest += got[i++];
        }
    }
    return a;
}

// Reads what the caller sends until `reports` cursor reports are in or `waitMillis` are over,
// watching the carrier; local keys stay queued for the door.
Answers awaitAnswers(std::string& got, std::size_t reports, std::uint32_t waitMillis) {
    std::uint32_t start = machineMillisOfDay();
    Answers a = readAnswers(got);
    while (a.reports.size() < reports && doorMillisSince(start) < waitMillis) {
        watchCarrier();
        bool came = false;
        while (portCharReady()) {
            std::uint8_t byte;
            portReceiveChar(byte);
            got += static_cast<char>(byte);
            came = true;
        }
        if (came)
            a = readAnswers(got);
        else
            crtKeyPressed(); // a keyboard test: the machine idles until the line has news
    }
    return a;
}

std::string number(int n) {
    return std::to_string(n);
}

} // namespace

DoorTerminal doorDetectTerminal(std::uint32_t waitMillis) {
    DoorTerminal t;
    if (session.localMode == 1) return t;
    t.asked = true;
    watchCarrier();
    // The status line and the time limit once; the sysop's keys wait, so that nothing (a chat, a
    // warning) comes between the questions and their answers.
    if (session.statusLineOn == 1) refreshStatusLine();
    bool lineUtf8 = serialTranslatesUtf8(callerPort());
    std::string question = "\r";
    if (!lineUtf8) question += twoByteCharacter;
    question += askCursor;
    question += askRip;
    sendToCaller(question);

    std::string got;
    Answers a = awaitAnswers(got, 1, waitMillis);
    if (!a.reports.empty()) {
        Report where = a.reports.front();
        t.answered = true;
        t.utf8 = lineUtf8 || where.column == 2;
        sendToCaller(std::string(farCorner) + std::string(askCursor));
        a = awaitAnswers(got, 2, waitMillis);
        if (a.reports.size() >= 2) {
            t.rows = static_cast<std::uint16_t>(a.reports[1].row);
            t.columns = static_cast<std::uint16_t>(a.reports[1].column);
        }
        // Back to the line the questions were asked on, blank again.
        sendToCaller("\x1B[" + number(where.row) + ";1H\x1B[K");
    } else {
        t.utf8 = lineUtf8;
        sendToCaller("\r" + std::string(plainWipe, ' ') + "\r");
    }
    // The sysop's copy of the caller's screen the same: the line blank, the cursor at its start.
    crtGotoXY(1, crtWhereY());
    crtClrEol();
    t.rip = a.rip;
    // The caller's keys among the answers are his next keys.
    std::string keys = std::string(session.remoteTypeAhead.view()) + a.rest;
    session.remoteTypeAhead.assign(keys);
    return t;
}

void doorUseTerminal(const DoorTerminal& terminal) {
    if (!terminal.asked) return;
    if (terminal.answered) {
        session.graphicsMode = std::max<std::uint8_t>(session.graphicsMode, 3);
        session.ansiMode = 1;
    } else {
        session.graphicsMode = 1;
        session.ansiMode = 0;
    }
    if (terminal.rows >= 2)
        session.caller.screenLines = static_cast<std::uint8_t>(std::min<int>(terminal.rows, 255));
    if (terminal.columns != 0)
        session.caller.screenColumns =
            static_cast<std::uint8_t>(std::min<int>(terminal.columns, 255));
    if (terminal.utf8) serialStartUtf8(callerPort());
}
