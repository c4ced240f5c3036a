#include "kit/session/doorlog.h"

#include "platform/eventlog.h"

void doorLog(std::string_view text) {
    eventLogText(text);
}
