#include "kit/session/spawn.h"

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"

namespace {

// Writes the sysop's bottom row (one short of the last column, which would scroll the screen);
// the door's window, cursor and colour stay as they were.
void drawBottomRow(std::string_view text, std::uint8_t foreground, std::uint8_t background) {
    int rows = session.screenRows != 0 ? session.screenRows : crtScreenRows();
    int column = crtWhereX(), row = crtWhereY();
    int top = crtWindowTop(), bottom = crtWindowBottom();
    int left = crtWindowLeft(), right = crtWindowRight();
    std::uint8_t attr = crtTextAttr();
    crtWindow(1, 1, 80, rows);
    crtGotoXY(1, rows);
    crtTextColor(foreground);
    crtTextBackground(background);
    crtClrEol();
    crtWrite(text.substr(0, 79));
    crtSetTextAttr(attr);
    crtWindow(left, top, right, bottom);
    crtGotoXY(column, row);
}

// After the program: the status line again (the kit's or the door's), or a blank row.
void endRunning() {
    if (session.statusLineOn == 1) {
        session.statusRedraw = 1;
        refreshStatusLine();
    } else {
        drawBottomRow("", 7, 0);
    }
}

} // namespace

int doorSpawn(std::string_view program, std::span<const std::string_view> args) {
    std::string shown(program);
    std::vector<std::string> words;
    for (std::string_view arg : args) {
        words.emplace_back(arg);
        shown += ' ';
        shown += arg;
    }
    if (session.localMode == 1) {
        eventLog("not run, a local session has no caller's line: " + shown);
        return -1;
    }
    watchCarrier();    // a caller gone already: the door ends here
    portFlushOutput(); // the door's output reaches the caller before the program's
    drawBottomRow("Running for the caller: " + shown, session.statusFore, session.statusBack);
    eventLog("running for the caller: " + shown);
    int code = dosExecOnLine(callerPort(), std::string(program), words);
    eventLog(code < 0 ? "could not run: " + shown : shown + ": exit code " + std::to_string(code));
    endRunning();
    watchCarrier(); // a hang-up while it ran ends the door now
    return code;
}
