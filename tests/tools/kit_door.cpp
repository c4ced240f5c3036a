// A door for the tests of the kit's routines in a process of its own, as a host runs one:
//   kit_door [machine settings] -- hangup        says goodbye and hangs up; its own exit
//                                                routine then takes half a second and leaves
//                                                EXITED in its folder
//   kit_door [machine settings] -- log FILE N /Nn   opens its own log FILE and logs N lines
//   kit_door [machine settings] -- page         pages the sysop, then says whether he answered
// Both read QBXINF.CTL (and the drop file it names) as any door does.
#include <cstdio>
#include <string>

#include "kit/session/doorlog.h"
#include "kit/session/doormain.h"
#include "kit/session/hangup.h"
#include "kit/session/output.h"
#include "kit/session/page.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

ExitProc chained = nullptr;

// A last word of the door's own after the line is down: the host must see the caller gone
// before the door has ended.
void slowExit() {
    machineDelay(500);
    DosFile f;
    dosFileCreate(f, "EXITED");
    dosFileClose(f);
    exitProc = chained;
}

void hangUpDoor() {
    doorInit("QBXINF.CTL");
    chained = exitProc;
    exitProc = slowExit;
    doorWriteLine("Goodbye from the door");
    doorHangUp();
}

void logLines() {
    doorInit("QBXINF.CTL"); // a sysop's logon on the node /N gives
    if (!doorLogOpen(paramStr(2).view())) halt(3);
    int count = static_cast<int>(dosVal(paramStr(3)));
    for (int i = 1; i <= count; ++i)
        doorLog("line " + std::to_string(i) + " " +
                std::string(static_cast<std::size_t>(i % 61), static_cast<char>('a' + i % 26)) +
                " end");
}

void pageSysop() {
    doorInit("QBXINF.CTL");
    doorWriteLine(doorPageSysop() ? "page answered" : "page not answered");
}

void kitDoor() {
    kitModulesInit();
    std::string what = paramStr(1).str();
    if (what == "hangup") hangUpDoor();
    if (what == "log") logLines();
    if (what == "page") pageSysop();
}

constexpr DoorProgram program = {"kit_door", "  hangup | log FILE COUNT /Nn | page\n", kitDoor};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, program);
}
