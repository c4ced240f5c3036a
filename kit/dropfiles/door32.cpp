// DOOR32.SYS, what today's hosts write for native doors. A remote session runs on COM1, which
// the sysop wires to the host's handle (--com1=fd:N).
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/crt.h"

// Line  Holds                 Sets
//   1   comm type: 0 local, 1 serial, 2 telnet
//                             localMode and comPort (1 for serial and telnet, else 0)
//   2   the line's handle     (the sysop's --com1 setting)
//   3   rate                  baudRate
//   4   (not used)
//   5   user number           caller.userNumber
//   6   real name             upper-cased: first word, then the further words joined;
//                             caller.realName as written
//   7   alias                 caller.alias
//   8   security level        accessLevel
//   9   minutes left          timeLeft
//  10   emulation: 0 ASCII, 1 and above ANSI
//                             graphicsMode 1 or 3
//  11   node                  nodeNumber, when it names one
void readDoor32() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening \"DOOR32.SYS\".");
    TextFile file;
    dropFileOpenText(file, "DOOR32.SYS", "Cannot load DOOR32.SYS");

    // A comm type this kit does not know has no port to run on: a local run.
    std::int32_t commType = dosVal(dropFileLine(file));
    bool remote = commType == 1 || commType == 2;
    session.localMode = remote ? 0 : 1;
    session.comPort = remote ? 1 : 0;
    dropFileSkip(file, 1);
    session.baudRate = dropFileWord(dropFileLine(file));
    dropFileSkip(file, 1);
    session.caller.userNumber = dropFileCount(dropFileLine(file));
    session.caller.realName = dropFileLine(file);
    SplitName name = splitNameJoined(upCaseString(session.caller.realName));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    session.caller.alias = dropFileLine(file);
    session.accessLevel = dropFileWord(dropFileLine(file));
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    session.graphicsMode = static_cast<std::int16_t>(dropFileWord(dropFileLine(file))) >= 1 ? 3 : 1;
    // A file without a node keeps the node of the command line.
    std::uint8_t node = dropFileByte(dropFileLine(file));
    if (node != 0) session.nodeNumber = node;
    textClose(file);
}
