// The key wait is the kit's one loop, so it calls up into the hot-keys, the status line and (for
// the time-limit exit) the file display; a hot-key's handler and the file display read their
// keys through it again.
#include "kit/session/input.h"

#include <string>

#include "kit/comm/port.h"
#include "kit/session/hotkeys.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/showfile.h"
#include "kit/session/statusline.h"
#include "kit/session/watch.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "platform/serial.h"

namespace {
constexpr std::uint16_t statusRefreshPasses = 1000;
// A session that waits for a key nobody can type, as a local logon with no keyboard ends.
constexpr int noKeyboardExitCode = 1;

bool noLineWired() {
    for (const std::string& line : machineSettings().comLines)
        if (!line.empty()) return false;
    return true;
}

// A local caller (a drop file that names no port) whose door waits for a key, with no keyboard,
// no monitor and no line: no key can ever come and no hang-up end the wait, which would hold
// the node until the caller's time ran out.
void endWhereNoKeyCanCome() {
    crtWriteLine();
    crtWriteLine("No local keyboard and no line: returning to BBS.");
    eventStartFailure("the door waits for a key of a local caller (the drop file names no port), "
                      "and nothing can type one: there is no console, no monitor and no line; "
                      "give a console (--console=tty or a terminal device) or --monitor, or have "
                      "the host write the caller's port in the drop file and wire its line");
    halt(noKeyboardExitCode);
}
} // namespace

bool takeRemoteChar(std::uint8_t& key) {
    if (!session.remoteTypeAhead.empty()) {
        key = static_cast<std::uint8_t>(session.remoteTypeAhead.popFront());
        return true;
    }
    if (portCharReady()) {
        portReceiveChar(key);
        return true;
    }
    return false;
}

void watchCarrier() {
    if (session.localMode == 0 && !portCarrier()) {
        crtWriteLine();
        crtWriteLine("Carrier Dropped, returning to BBS.");
        eventLog("carrier lost");
        eventEndIsHangUp();
        halt(0);
    }
    // A local session whose host hung up its line, with no keyboard left to give a key,
    // would wait for nothing until its time ran out.
    if (session.localMode == 1 && !machineKeyboardPresent() && serialLinesHungUp()) {
        crtWriteLine();
        crtWriteLine("Line hung up, no local keyboard: returning to BBS.");
        eventLog("line hung up in a local session with no local keyboard");
        eventEndIsHangUp();
        halt(machineHangupExitCode);
    }
}

void runSysopKey(std::uint8_t& scan) {
    runHotKey(scan);
    if (scan == pcScan::up) {
        session.timeAdjust = static_cast<std::int16_t>(session.timeAdjust + 2);
        scan = 0;
        eventLog("sysop key Up: 2 minutes more");
    } else if (scan == pcScan::down) {
        session.timeAdjust = static_cast<std::int16_t>(session.timeAdjust - 2);
        scan = 0;
        eventLog("sysop key Down: 2 minutes less");
    }
}

bool keyWaitPass(std::uint8_t& key, std::uint16_t& counter) {
    bool took = false;
    watchCarrier();
    if (session.localMode == 0 && takeRemoteChar(key)) {
        session.lastKeyRemote = 1;
        session.lastKeyExtended = 0;
        took = true;
    }
    if (crtKeyPressed()) {
        took = true;
        session.lastKeyExtended = 0;
        key = static_cast<std::uint8_t>(crtReadKey());
        if (key == 0 && crtKeyPressed()) {
            key = static_cast<std::uint8_t>(crtReadKey());
            runSysopKey(key);
            session.lastKeyExtended = 1;
        }
    }
    if (!took && session.localMode == 1 && session.typeAhead.empty() && !machineKeysMayCome() &&
        noLineWired())
        endWhereNoKeyCanCome();
    if (session.statusLineOn == 1) {
        ++counter;
        if (counter == 1) refreshStatusLine();
        if (counter == statusRefreshPasses) counter = 0;
    }
    return took;
}

void waitForKey(std::uint8_t& key) {
    std::uint16_t counter = 0;
    key = 0;
    session.lastKeyRemote = 0;
    session.lastKeyExtended = 0;
    do {
        keyWaitPass(key, counter);
    } while (key == 0);
}

bool doorKeyPressed() {
    return (session.localMode == 0 && portCharReady()) || crtKeyPressed() ||
           !session.typeAhead.empty();
}

void doorReadChar(std::uint8_t& key) {
    session.lineCount = 1;
    do {
        if (!session.typeAhead.empty()) {
            key = static_cast<std::uint8_t>(session.typeAhead.popFront());
            continue;
        }
        do {
            key = 0;
            if (session.pendingKey != 0) {
                key = session.pendingKey;
                session.pendingKey = 0;
                continue;
            }
            std::uint8_t k;
            waitForKey(k);
            if (k == 14) { // Ctrl-N: the macro becomes type-ahead
                k = 1;
                session.typeAhead = session.macroText;
            }
            crtDelay(20);
            if (k == 27 && doorKeyPressed()) {
                std::uint8_t k2;
                waitForKey(k2);
                if (k2 == '[') {
                    waitForKey(k2);
                    if (k2 >= '1' && k2 <= '9' && doorKeyPressed()) waitForKey(k2);
                    switch (k2) {
                    case 'A': key = 5; break;
                    case 'B': key = 24; break;
                    case 'C': key = 4; break;
                    case 'D': key = 19; break;
                    default: break; // not a cursor key: the sequence is dropped
                    }
                } else {
                    key = 27;
                    session.pendingKey = k2;
                }
            } else {
                key = k;
            }
        } while (key == 0);
    } while (key == 0 || key == 1);
}

void elapsedTime(std::int32_t nowHour, std::int32_t nowMinute, std::int32_t nowSecond,
                 std::int32_t startHour, std::int32_t startMinute, std::int32_t startSecond,
                 std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds) {
    if (nowHour < startHour) nowHour += 24; // past midnight
    std::int32_t d = (nowHour * 3600 + nowMinute * 60 + nowSecond) -
                     (startHour * 3600 + startMinute * 60 + startSecond);
    hours = static_cast<std::uint16_t>(d >= 3600 ? d / 3600 : 0);
    d -= (d / 3600) * 3600;
    minutes = static_cast<std::uint16_t>(d >= 60 ? d / 60 : 0);
    d -= (d / 60) * 60;
    seconds = static_cast<std::uint16_t>(d);
}

std::int16_t minutesLeft() {
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    std::uint16_t h, m, s;
    elapsedTime(hour, minute, second, session.startHour, session.startMinute, session.startSecond,
                h, m, s);
    auto used = static_cast<std::uint16_t>(h * 60 + m);
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(session.timeAdjust + session.timeLeft - used));
}

bool timeLimitReached() {
    return minutesLeft() < session.minMinutesLeft && session.timeCheckOn == 1;
}

void checkTimeLimit() {
    if (timeLimitReached()) {
        setNormalCursor();
        if (session.inputFieldRedraw != nullptr) doorLeaveField();
        if (!session.timeoutFile.empty())
            doorShowFile(session.timeoutFile);
        else
            doorWriteLine("(*** Time limit exceeded ***)");
        doorWriteLine();
        eventLog("time limit reached");
        halt(0);
    }
}
