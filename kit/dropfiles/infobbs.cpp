// INFO.BBS of Phoenix.
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/crt.h"

// Line  Holds                 Sets
//   1   full name             first word, then the rest as it stands
//   2   rate                  baudRate
//   3   COM port              comPort
//   4   security level        accessLevel
//   5   local, TRUE or FALSE  localMode (any letter case)
//   6   (not used)
//   7   minutes left          timeLeft
//   8   graphics, TRUE        graphicsMode 3 and ansiMode 1 (exact letter case), else 1 and 0
//   9   (read, not used)
void readInfoBbs() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening file \"info.bbs\"");
    TextFile file;
    dropFileOpenText(file, "info.bbs", "Error in opening \"info.bbs\"");

    SplitName name = splitNameAtBlank(dropFileLine(file));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    session.baudRate = dropFileWord(dropFileLine(file));
    session.comPort = dropFileByte(dropFileLine(file));
    session.accessLevel = dropFileWord(dropFileLine(file));
    session.localMode = upCaseString(dropFileLine(file)) == "TRUE" ? 1 : 0;
    dropFileSkip(file, 1);
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    bool graphics = dropFileLine(file) == "TRUE";
    session.graphicsMode = graphics ? 3 : 1;
    session.ansiMode = graphics ? 1 : 0;
    dropFileSkip(file, 1);
    textClose(file);
}
