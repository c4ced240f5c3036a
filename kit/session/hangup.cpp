#include "kit/session/hangup.h"

#include "kit/comm/port.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"

void doorHangUp() {
    bool line = session.localMode == 0 && session.portSelected == 1;
    if (line) {
        portFlushOutput();
        portSetDtr(false);
    }
    crtWriteLine();
    crtWriteLine("Hanging up, returning to BBS.");
    eventLog(line ? "hang-up: the door dropped the caller's line"
                  : "hang-up: the door ended a local session");
    halt(0);
}
