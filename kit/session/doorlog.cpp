#include "kit/session/doorlog.h"

#include <string>

#include "platform/dos.h"
#include "platform/eventlog.h"

void doorLog(std::string_view text) {
    eventLogText(text);
}

bool doorLogOpen(std::string_view dosName) {
    std::string path = dosHostPath(dosName);
    std::string why;
    if (dosName.empty() || dosIsNullDevice(dosName)) {
        why = "no file";
    } else if (eventOwnLogOpen(path, why)) {
        eventLog("door log: " + path);
        return true;
    }
    eventLog("door log not opened: " + (path.empty() ? std::string(dosName) : path) + ": " + why);
    return false;
}
