#include "kit/session/dosshell.h"

#include "kit/comm/port.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/dos.h"

void dropToDos() {
    doorWriteLine();
    doorWriteLine("Sysop dropping to Dos, please stand-by....");
    dosShell();
}

void dosShell() {
    if (session.beforeShell != nullptr) session.beforeShell();
    saveScreen();
    if (session.localMode == 0) {
        // The caller is told to stand by: what is still queued goes out before the port closes,
        // as it does at the end of the door; closing the UART driver would drop it.
        portFlushOutput();
        portClose();
    }
    // The run's result is ignored: a missing interpreter comes back as if it had ended.
    dosExec(dosGetEnv("COMSPEC"), "");
    if (session.localMode == 0) portSelect(callerPort());
    restoreScreen();
    if (session.afterShell != nullptr) session.afterShell();
}
