// DOOR.SYS, the drop file that many hosts write.
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/crt.h"

namespace {
// "COM2:" without "COM" and without the colon's place: "COM2:" gives 2, "COM2" too, while
// "COM10:" leaves "1:", which is no number.
std::uint8_t doorSysPort(std::string_view line) {
    PString<255> digits;
    if (line.size() > 3) digits += line.substr(3, 1);
    if (line.size() > 5) digits += line.substr(5);
    return dropFileByte(digits);
}
} // namespace

// Line  Holds                 Sets
//   1   port, COM2: or COM0:  comPort; port 0 is a local caller
//  2-4  (not used)
//   5   rate                  baudRate
//  6-9  (not used)
//  10   full name             upper-cased: first word, then the further words joined
// 11-14 (not used)
//  15   security level        accessLevel
// 16-18 (not used)
//  19   minutes left          timeLeft
//  20   graphics, GR          graphicsMode 3 (exact letter case), else 1
void readDoorSys() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening \"DOOR.SYS\".");
    TextFile file;
    dropFileOpenText(file, "DOOR.SYS", "Cannot load DOOR.SYS");

    session.comPort = doorSysPort(dropFileLine(file));
    session.localMode = session.comPort == 0 ? 1 : 0;
    dropFileSkip(file, 3);
    session.baudRate = dropFileWord(dropFileLine(file));
    dropFileSkip(file, 4);
    SplitName name = splitNameJoined(upCaseString(dropFileLine(file)));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    dropFileSkip(file, 4);
    session.accessLevel = dropFileWord(dropFileLine(file));
    dropFileSkip(file, 3);
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(dropFileLine(file)));
    session.graphicsMode = dropFileLine(file) == "GR" ? 3 : 1;
    textClose(file);
}
