// The watch outside the key wait: the same carrier check, hot-keys and status line, on the
// machine's clock instead of counted passes, since a door's own loop runs at its own pace.
#include "kit/session/watch.h"

#include <algorithm>
#include <array>
#include <string>

#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"

namespace {

constexpr std::uint32_t millisPerDay = 86400000;
constexpr std::uint32_t refreshMillis = 1000;

// The sysop's hot-keys and time keys run; every other key goes back into the queue in its order.
void serveSysopKeys() {
    if (!crtKeyPressed()) return;
    std::array<std::uint16_t, crtKeyQueueSize> kept;
    std::size_t count = 0;
    while (crtKeysWaiting() > 0) {
        std::uint16_t word = crtReadKeyWord();
        auto ascii = static_cast<std::uint8_t>(word & 0xFF);
        auto scan = static_cast<std::uint8_t>(word >> 8);
        if (ascii == 0) {
            std::uint8_t used = scan;
            runSysopKey(used);
            if (used == 0) continue;
        }
        kept[count++] = word;
    }
    for (std::size_t i = 0; i < count; ++i)
        crtPushKey(static_cast<std::uint8_t>(kept[i] & 0xFF),
                   static_cast<std::uint8_t>(kept[i] >> 8));
}

// The normal colours, and a line end unless the cursor already starts a line outside a field.
void startNoticeLine() {
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    if (session.inputFieldRedraw != nullptr || crtWhereX() != 1) doorWriteLine();
}

// A notice's line ends count for no "<More>" pause: the door did not write them.
void noticeWriteLine(std::string_view text) {
    std::uint8_t more = session.moreEnabled;
    session.moreEnabled = 0;
    doorWriteLine(text);
    session.moreEnabled = more;
}

std::string_view currentNotice; // the notice whose field is being drawn again

std::string minutesText(std::int16_t minutes) {
    return std::string(intToStr(minutes).view()) + (minutes == 1 ? " minute" : " minutes");
}

} // namespace

void (*doorNodeWatch)(bool keyWait) = nullptr;

std::uint32_t doorMillisSince(std::uint32_t then) {
    std::uint32_t now = machineMillisOfDay();
    return now >= then ? now - then : now + millisPerDay - then;
}

void doorGiveTurn() {
    watchCarrier();
    serveSysopKeys();
    if (session.statusLineOn == 1 &&
        (session.watchRefreshedAt == 0 ||
         doorMillisSince(session.watchRefreshedAt - 1) >= refreshMillis)) {
        session.watchRefreshedAt = machineMillisOfDay() + 1;
        refreshStatusLine();
    }
    doorCheckTimeWarnings();
    if (doorNodeWatch != nullptr) doorNodeWatch(false);
}

void doorPause(std::uint32_t ms) {
    std::uint32_t start = machineMillisOfDay();
    for (;;) {
        doorGiveTurn();
        std::uint32_t elapsed = doorMillisSince(start);
        if (elapsed >= ms) return;
        machineIdleFor(ms - elapsed); // ends early on a byte, a key, a hang-up or a signal
    }
}

void doorCheckTimeWarnings() {
    if (session.statusLineOn != 1 || session.timeCheckOn != 1) return;
    std::int16_t left = minutesLeft();
    bool due = false;
    for (std::size_t i = 0; i < session.timeWarnings.size(); ++i) {
        std::uint16_t at = session.timeWarnings[i];
        auto bit = static_cast<std::uint8_t>(1u << i);
        if (at == 0) continue;
        if (left > static_cast<std::int32_t>(at))
            session.timeWarned &= static_cast<std::uint8_t>(~bit);
        else if ((session.timeWarned & bit) == 0)
            due = true;
    }
    if (!due) return;
    // One warning for every setting the minutes have reached; none once the limit ends it.
    for (std::size_t i = 0; i < session.timeWarnings.size(); ++i)
        if (session.timeWarnings[i] != 0 &&
            left <= static_cast<std::int32_t>(session.timeWarnings[i]))
            session.timeWarned |= static_cast<std::uint8_t>(1u << i);
    if (left < session.minMinutesLeft) return;
    eventLog("time warning: " + minutesText(left) + " left");
    doorNoticeLine("(*** " + minutesText(left) + " left ***)");
}

void doorCheckInactivity(std::uint32_t idleMillis, bool& warned) {
    if (session.inactivityTimeout == 0) return;
    std::uint32_t timeout = session.inactivityTimeout * 1000u;
    std::uint32_t lead = session.inactivityWarning * 1000u;
    if (!warned && lead != 0 && idleMillis + std::min(lead, timeout / 2) >= timeout) {
        warned = true;
        auto seconds = static_cast<std::int16_t>((timeout - idleMillis + 999) / 1000);
        doorNoticeLine("(*** No key for a while: the door ends in " +
                       std::string(intToStr(seconds).view()) + " seconds ***)");
    }
    if (idleMillis < timeout) return;
    startNoticeLine();
    session.inputFieldRedraw = nullptr;
    setNormalCursor();
    doorWriteLine("(*** Inactivity timeout ***)");
    doorWriteLine();
    eventLog("inactivity timeout");
    halt(0);
}

void doorNoticeLine(std::string_view text) {
    startNoticeLine();
    noticeWriteLine(text);
    if (session.inputFieldRedraw == nullptr) return;
    currentNotice = text;
    session.inputFieldRedraw();
    currentNotice = {};
}

std::string_view doorCurrentNotice() {
    return currentNotice;
}

void doorRedrawField() {
    if (session.inputFieldRedraw == nullptr) return;
    startNoticeLine();
    session.inputFieldRedraw();
}

void doorOpenField(DoorFieldRedraw redraw) {
    session.inputFieldRedraw = redraw;
}

void doorCloseField() {
    session.inputFieldRedraw = nullptr;
}

void doorLeaveField() {
    if (session.inputFieldRedraw == nullptr) return;
    startNoticeLine();
    session.inputFieldRedraw = nullptr;
}
