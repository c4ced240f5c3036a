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
//   2   caller's name         first word, then the further words joined
//  11   security level        accessLevel
//  14   ANSI, "0" for none    graphicsMode and ansiMode
//  15   remote, "0" for local localMode
//  16   seconds left          timeLeft, rounded to whole minutes
//  20   rate                  baudRate
//  21   COM port              comPort
//  22   BBS's name            bbsName
//  23   sysop's name          sysopFirstName, sysopLastName, letter case kept
// and the caller's details: 1 user number, 2 alias, 3 real name, 5 age, 6 sex, 8 last call,
// 9 and 10 the screen's width and length, 16 seconds left, 26 to 29 K and files up and down.
void readChainTxt() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening file \"Chain.txt\"");
    TextFile file;
    dropFileOpenText(file, "chain.txt", "Error in opening \"Chain.txt\"");
    PString<255> line[30]; // 1-based, as the lines are numbered
    for (int i = 1; i <= 29; ++i)
        line[i] = dropFileLine(file);
    textClose(file);

    SplitName caller = splitNameJoined(line[2]);
    session.userFirstName = caller.first;
    session.userLastName = caller.last;
    session.accessLevel = dropFileWord(line[11]);
    // Whole lines: "0 " is not "0".
    bool ansi = line[14] != "0";
    session.graphicsMode = ansi ? 3 : 1;
    session.ansiMode = ansi ? 1 : 0;
    session.localMode = line[15] == "0" ? 1 : 0;
    std::uint16_t seconds = chainSeconds(line[16]);
    session.timeLeft = static_cast<std::int16_t>((seconds + 30u) / 60u);
    session.baudRate = dropFileWord(line[20]);
    session.comPort = dropFileByte(line[21]);
    session.bbsName = line[22];
    SplitName sysop = splitNameJoined(line[23]);
    session.sysopFirstName = sysop.first;
    session.sysopLastName = sysop.last;

    CallerDetails& c = session.caller;
    c.userNumber = dropFileCount(line[1]);
    c.alias = line[2];
    c.realName = line[3];
    c.age = static_cast<std::uint16_t>(dropFileCount(line[5]));
    c.sex = line[6].empty() ? '\0' : line[6].view().front();
    c.lastCallDate = line[8];
    c.screenColumns = static_cast<std::uint8_t>(dropFileCount(line[9]));
    c.screenLines = static_cast<std::uint8_t>(dropFileCount(line[10]));
    c.secondsLeft = seconds;
    c.kbUploaded = dropFileCount(line[26]);
    c.uploads = dropFileCount(line[27]);
    c.kbDownloaded = dropFileCount(line[28]);
    c.downloads = dropFileCount(line[29]);
}
