#include "kit/session/statusline.h"

#include <string>

#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

// The status row's time part: minutes and seconds left, as the sysop sees them.
PString<255> timeShown() {
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    std::uint16_t h, m, sec;
    elapsedTime(hour, minute, second, session.startHour, session.startMinute, session.startSecond,
                h, m, sec);
    auto shownMinutes =
        static_cast<std::uint16_t>(session.timeLeft - 1 + session.timeAdjust - (h * 60 + m));
    auto shownSeconds = static_cast<std::uint16_t>(60 - sec);
    PString<255> time;
    time.append(std::to_string(shownMinutes));
    time.append(':');
    time.append(std::to_string(shownSeconds));
    return time;
}

// The time left as a clock shows it, for the list of running doors (statsdoor --nodes).
std::string timeLeftClock() {
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    std::uint16_t h, m, sec;
    elapsedTime(hour, minute, second, session.startHour, session.startMinute, session.startSecond,
                h, m, sec);
    std::int32_t secondsLeft =
        (session.timeLeft + session.timeAdjust) * 60 - (h * 3600 + m * 60 + sec);
    secondsLeft = secondsLeft < 0 ? 0 : secondsLeft;
    return std::to_string(secondsLeft / 60) + ":" + std::to_string(secondsLeft % 60 / 10) +
           std::to_string(secondsLeft % 10);
}

void drawKitsRow() {
    if (session.statusRedraw == 1) {
        crtGotoXY(1, session.screenRows);
        crtClrEol();
        crtWrite(session.userFirstName);
        crtWrite(' ');
        crtWrite(session.userLastName);
        PString<255> s(session.doorName);
        s.append(" - Node ");
        s.append(intToStr(session.nodeNumber));
        crtGotoXY(40 - static_cast<int>(s.size() / 2), session.screenRows);
        crtWrite(s);
        session.statusRedraw = 0;
    }
    crtGotoXY(70, session.screenRows);
    PString<255> time = timeShown();
    time.append("   ");
    crtWrite(time);
}

void drawDoorsRow() {
    if (session.statusRedraw == 1) {
        crtGotoXY(1, session.screenRows);
        crtClrEol();
        session.statusRedraw = 0;
    }
    session.statusDraw(session.screenRows, static_cast<std::uint8_t>(crtScreenColumns()), session);
    // The door's row may leave the cursor anywhere on it; the time limit's message starts where
    // the kit's own row leaves it.
    crtGotoXY(70, session.screenRows);
}

} // namespace

// On the local console only; the window is widened to the status row for the drawing and the
// cursor and colours are put back, so the door's output goes on where it was.
void refreshStatusLine() {
    int column = crtWhereX();
    int row = crtWhereY();
    hideCursor();
    crtWindow(1, 1, 80, session.screenRows);
    std::uint16_t foreground = session.localForeground;
    std::uint16_t background = session.localBackground;
    setLocalForeground(session.statusFore);
    setLocalBackground(session.statusBack);
    machineMonitorSetInfo("time left", timeLeftClock());
    if (session.statusDraw != nullptr)
        drawDoorsRow();
    else
        drawKitsRow();
    checkTimeLimit();
    setLocalForeground(foreground);
    setLocalBackground(background);
    crtWindow(1, 1, 80, session.screenRows - 1);
    crtGotoXY(column, row);
    setNormalCursor();
}

void doorSetStatusLine(DoorStatusDraw draw) {
    session.statusDraw = draw;
    session.statusRedraw = 1; // the row is the new owner's from its first refresh
}

void doorStatusWrite(std::uint8_t column, std::string_view text, std::int16_t foreground,
                     std::int16_t background) {
    int width = crtScreenColumns();
    if (column < 1 || column > width || session.screenRows == 0) return;
    int x = crtWhereX(), y = crtWhereY();
    int top = crtWindowTop(), bottom = crtWindowBottom();
    int left = crtWindowLeft(), right = crtWindowRight();
    std::uint8_t attr = crtTextAttr();
    crtWindow(1, 1, width, session.screenRows);
    // With MONO the sysop's screen keeps its colours, as for the kit's row.
    if (session.colorMode == 1) {
        crtTextColor(static_cast<std::uint8_t>(foreground >= 0 ? foreground : session.statusFore));
        crtTextBackground(
            static_cast<std::uint8_t>(background >= 0 ? background : session.statusBack));
    }
    crtGotoXY(column, session.screenRows);
    // The last cell is left alone: a glyph there would wrap the cursor and scroll the screen.
    std::size_t room = static_cast<std::size_t>(width - column);
    for (char c : text.substr(0, room))
        crtWrite(static_cast<unsigned char>(c) < 32 ? ' ' : c);
    crtSetTextAttr(attr);
    crtWindow(left, top, right, bottom);
    crtGotoXY(x, y);
}
