// SFDOORS.DAT of Spitfire.
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/crt.h"

// Line  Holds                 Sets
//   1   (not used)
//   2   full name             upper-cased: first word, then the further words joined
//  3-4  (not used)
//   5   rate, 0 when local    baudRate
//   6   COM port, 0 when local comPort; a rate or port of 0 is a local caller
//   7   minutes left          timeLeft
//  8-9  (not used)
//  10   ANSI, TRUE or FALSE   graphicsMode 3 or 1 (any letter case)
//  11   security level        accessLevel
void readSfdoors() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening \"SFDOORS.DAT\".");
    TextFile file;
    dropFileOpenText(file, "SFDOORS.DAT", "Cannot load SFDOORS.DAT");

    session.userFirstName.clear();
    session.userLastName.clear();
    dropFileSkip(file, 1);
    SplitName name = splitNameJoined(upCaseString(dropFileLine(file)));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    dropFileSkip(file, 2);
    session.baudRate = dropFileWord(dropFileLine(file));
    session.comPort = dropFileByte(dropFileLine(file));
    session.localMode = (session.baudRate == 0 || session.comPort == 0) ? 1 : 0;
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    dropFileSkip(file, 2);
    session.graphicsMode = upCaseString(dropFileLine(file)) == "TRUE" ? 3 : 1;
    session.accessLevel = dropFileWord(dropFileLine(file));
    textClose(file);
}
