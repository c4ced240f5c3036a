// JUMPER.DAT of 2AM.
#include "kit/dropfiles/dropfiles.h"
#include "platform/crt.h"

// Line  Holds                 Sets
//  1-4  (not used)
//   5   first name            userFirstName
//   6   last name             userLastName
//   7   (not used)
//   8   minutes left          timeLeft
//   9   COM port, 0 when local comPort; 0 is a local caller
//  10   rate, 0 when local    baudRate; 0 is a local caller
// 11-14 (not used)
//  15   graphics, TRUE/FALSE  with line 16: graphicsMode (exact comparisons)
//  16   colour, TRUE/FALSE
// The file carries no security level that the kit reads.
void readJumper() {
    session.localMode = 0;
    session.accessLevel = 0;
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening JUMPER.DAT");
    TextFile file;
    dropFileOpenText(file, "JUMPER.DAT", "Cannot open JUMPER.DAT");

    dropFileSkip(file, 4);
    session.userFirstName = dropFileLine(file);
    session.userLastName = dropFileLine(file);
    dropFileSkip(file, 1);
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    session.comPort = dropFileByte(dropFileLine(file));
    if (session.comPort == 0) session.localMode = 1;
    session.baudRate = dropFileWord(dropFileLine(file));
    if (session.baudRate == 0) session.localMode = 1;
    dropFileSkip(file, 4);
    PString<255> graphics = dropFileLine(file);
    PString<255> colour = dropFileLine(file);

    // Colour wins; graphics characters alone are level 2.
    session.graphicsMode = 1;
    if (graphics == "TRUE" && colour == "FALSE") session.graphicsMode = 2;
    if (colour == "TRUE") session.graphicsMode = 3;
    textClose(file);
}
