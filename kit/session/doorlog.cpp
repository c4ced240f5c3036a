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
        eventLog("door log not opened: " + std::string(dosName) + ": no file");
        return false;
    }
    // The check every write of the door's has; the open then refuses as --log's does, a link or
    // a FIFO put there in between included.
    if (dosCheckWriteTarget(path) != 0) {
        eventLog("door log not opened: " + dosOpenFailure());
        return false;
    }
    if (!eventOwnLogOpen(path, why)) {
        eventLog("door log not opened: " + path + ": " + why);
        return false;
    }
    eventLog("door log: " + path);
    return true;
}
