#include "kit/session/statusline.h"

#include <string>

#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/machine.h"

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
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    std::uint16_t h, m, sec;
    elapsedTime(hour, minute, second, session.startHour, session.startMinute, session.startSecond,
                h, m, sec);
    auto shownMinutes =
        static_cast<std::uint16_t>(session.timeLeft - 1 + session.timeAdjust - (h * 60 + m));
    auto shownSeconds = static_cast<std::uint16_t>(60 - sec);
    crtGotoXY(70, session.screenRows);
    PString<255> time;
    time.append(std::to_string(shownMinutes));
    time.append(':');
    time.append(std::to_string(shownSeconds));
    // The list of running doors (statsdoor --nodes) shows it as a clock does.
    std::int32_t secondsLeft =
        (session.timeLeft + session.timeAdjust) * 60 - (h * 3600 + m * 60 + sec);
    secondsLeft = secondsLeft < 0 ? 0 : secondsLeft;
    std::string clock = std::to_string(secondsLeft / 60) + ":" +
                        std::to_string(secondsLeft % 60 / 10) + std::to_string(secondsLeft % 10);
    machineMonitorSetInfo("time left", clock);
    time.append("   ");
    crtWrite(time);
    checkTimeLimit();
    setLocalForeground(foreground);
    setLocalBackground(background);
    crtWindow(1, 1, 80, session.screenRows - 1);
    crtGotoXY(column, row);
    setNormalCursor();
}
