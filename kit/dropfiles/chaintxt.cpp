// CHAIN.TXT of WWIV: also carries the BBS's and the sysop's names, and the time in seconds.
#include "kit/dropfiles/dropfiles.h"
#include "platform/crt.h"

namespace {
// WWIV writes the seconds with two decimals ("    2700.00"); other hosts write whole seconds
// ("2700"). The whole part is the number either way.
std::uint16_t chainSeconds(std::string_view line) {
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    std::size_t point = line.find('.');
    if (point != std::string_view::npos) line = line.substr(0, point);
    return dropFileWord(line);
}
} // namespace

// Line  Holds                 Sets
//   1   (not used)
//   2   caller's name         first word, then the further words joined
//  3-10 (not used)
//  11   security level        accessLevel
// 12-13 (not used)
//  14   ANSI, "0" for none    graphicsMode and ansiMode
//  15   remote, "0" for local localMode
//  16   seconds left          timeLeft, rounded to whole minutes
// 17-19 (not used)
//  20   rate                  baudRate
//  21   COM port              comPort
//  22   BBS's name            bbsName
//  23   sysop's name          sysopFirstName, sysopLastName, letter case kept
void readChainTxt() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening file \"Chain.txt\"");
    TextFile file;
    dropFileOpenText(file, "chain.txt", "Error in opening \"Chain.txt\"");

    session.userFirstName.clear();
    session.userLastName.clear();
    session.sysopFirstName.clear();
    session.sysopLastName.clear();

    dropFileSkip(file, 1);
    SplitName caller = splitNameJoined(dropFileLine(file));
    session.userFirstName = caller.first;
    session.userLastName = caller.last;
    dropFileSkip(file, 8);
    session.accessLevel = dropFileWord(dropFileLine(file));
    dropFileSkip(file, 2);
    // Whole lines: "0 " is not "0".
    bool ansi = dropFileLine(file) != "0";
    session.graphicsMode = ansi ? 3 : 1;
    session.ansiMode = ansi ? 1 : 0;
    session.localMode = dropFileLine(file) == "0" ? 1 : 0;
    std::uint16_t seconds = chainSeconds(dropFileLine(file));
    session.timeLeft = static_cast<std::int16_t>((seconds + 30u) / 60u);
    dropFileSkip(file, 3);
    session.baudRate = dropFileWord(dropFileLine(file));
    session.comPort = dropFileByte(dropFileLine(file));
    session.bbsName = dropFileLine(file);
    SplitName sysop = splitNameJoined(dropFileLine(file));
    session.sysopFirstName = sysop.first;
    session.sysopLastName = sysop.last;
    textClose(file);
}
