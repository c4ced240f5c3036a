#include "kit/session/page.h"

#include <cstdint>
#include <string_view>

#include "kit/session/chat.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"

namespace {

constexpr std::uint32_t ringMillis = 1000;
constexpr std::uint32_t turnMillis = 10;

std::string_view orKitText(const PString<80>& text, std::string_view kit) {
    return text.empty() ? kit : text.view();
}

// From pageFrom up to pageUntil, across midnight when the end comes first; equal: all day.
bool withinPagingHours() {
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    int now = hour * 60 + minute;
    int from = session.pageFrom, until = session.pageUntil;
    if (from == until) return true;
    return from < until ? now >= from && now < until : now >= from || now < until;
}

// A second of the page, watched; true when the sysop's chat began in it.
bool ringWaitAnswered(std::uint32_t chatsBefore) {
    std::uint32_t start = machineMillisOfDay();
    for (;;) {
        doorGiveTurn(); // the sysop's chat key runs the chat in here
        if (chatsHeld() != chatsBefore) return true;
        if (doorMillisSince(start) >= ringMillis) return false;
        crtDelay(turnMillis);
    }
}

} // namespace

bool doorPageSysop() {
    if (session.pageSeconds == 0 || !withinPagingHours()) {
        eventLog(session.pageSeconds == 0 ? "page: the sysop is not available (PAGELENGTH 0)"
                                          : "page: the sysop is not available at this hour");
        doorWriteLine();
        doorWriteLine(orKitText(session.pageNotAvailableText, "The sysop is not available now."));
        return false;
    }
    eventLog("page: the caller pages the sysop");
    doorWriteLine();
    doorWrite(orKitText(session.pageText, "Paging the sysop"));
    std::uint32_t chatsBefore = chatsHeld();
    for (std::uint16_t ring = 0; ring < session.pageSeconds; ++ring) {
        crtWrite('\a'); // the sysop's screen only: the terminal's bell and the monitor's
        doorWrite(".");
        if (ringWaitAnswered(chatsBefore)) {
            eventLog("page: the sysop answered");
            return true;
        }
    }
    doorWriteLine();
    doorWriteLine(orKitText(session.pageNoResponseText, "The sysop does not answer."));
    eventLog("page: no answer");
    return false;
}
