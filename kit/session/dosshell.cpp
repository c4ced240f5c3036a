#include "kit/session/dosshell.h"

#include "kit/comm/port.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"

void dropToDos() {
    doorWriteLine();
    doorWriteLine("Sysop dropping to Dos, please stand-by....");
    dosShell();
}

namespace {

// A door without a terminal of its own (its sysop watches through the monitor) has nothing to
// hand a shell: the sysop is told in one line over the door's screen, gone on a key.
void sayNoShell() {
    constexpr std::string_view why =
        "No DOS shell: this door has no terminal (--console=none). Any key goes back.";
    eventLog("no DOS shell: no terminal (--console=none)");
    if (!machineKeyboardPresent()) return;
    saveScreen();
    crtGotoXY(1, session.screenRows - 1);
    crtClrEol();
    crtWrite(why); // shorter than the row: nothing scrolls
    if (crtReadKey() == 0 && crtKeyPressed()) crtReadKey();
    restoreScreen();
}

} // namespace

void dosShell() {
    if (session.beforeShell != nullptr) session.beforeShell();
    if (machineConsole() == ConsoleKind::None) {
        sayNoShell();
    } else {
        saveScreen();
        if (session.localMode == 0) {
            // The caller is told to stand by: what is still queued goes out before the port
            // closes, as it does at the end of the door; closing the UART driver would drop it.
            portFlushOutput();
            portClose();
        }
        // The run's result is ignored: a missing interpreter comes back as if it had ended.
        dosExec(dosGetEnv("COMSPEC"), "", "Type exit to return to the door.");
        if (session.localMode == 0) portSelect(callerPort());
        restoreScreen();
    }
    if (session.afterShell != nullptr) session.afterShell();
}
