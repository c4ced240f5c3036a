// CALLINFO.BBS of Wildcat.
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/crt.h"

// Line  Holds                 Sets
//   1   full name             first word, then the rest as it stands
//  2-3  (not used)
//   4   security level        accessLevel
//   5   minutes left          timeLeft
//   6   screen, COLOR or MONO graphicsMode and ansiMode (any letter case)
//  7-27 (not used)
//  28   REMOTE or LOCAL       localMode (any letter case)
//  29   port, COM2            comPort from its fourth character
//  30   (not used)
//  31   rate                  baudRate
void readCallinfo() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening file \"Callinfo.bbs\".");
    TextFile file;
    dropFileOpenText(file, "callinfo.bbs", "Error in opening \"Callinfo.bbs\"");

    SplitName name = splitNameAtBlank(dropFileLine(file));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    dropFileSkip(file, 2);
    session.accessLevel = dropFileWord(dropFileLine(file));
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    bool colour = upCaseString(dropFileLine(file)) == "COLOR";
    session.graphicsMode = colour ? 3 : 1;
    session.ansiMode = colour ? 1 : 0;
    dropFileSkip(file, 21);
    session.localMode = upCaseString(dropFileLine(file)) == "REMOTE" ? 0 : 1;
    session.comPort = dropFilePortDigit(dropFileLine(file));
    dropFileSkip(file, 1);
    session.baudRate = dropFileWord(dropFileLine(file));
    textClose(file);
}
