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
//  15   security level        accessLevel
//  19   minutes left          timeLeft
//  20   graphics, GR          graphicsMode 3 (exact letter case), else 1
// and the caller's details: 10 the name as written, 11 where from, 12 and 13 the phones,
// 16 calls, 17 last call, 18 seconds left, 21 screen length, 22 expert (Y), 23 conferences,
// 24 conference, 25 expiry, 26 user number, 27 protocol, 28 and 29 uploads and downloads,
// 30 and 31 K today and the daily K limit, 32 birth date, 36 alias, 43 last new-files scan,
// 44 and 45 this and the last call's time, 46 and 47 the daily file limit and the files today,
// 48 and 49 K up and down, 50 comment, 51 doors opened, 52 messages posted. The password
// (line 14) is not kept: a door has no use for it.
void readDoorSys() {
    // Shown before the open, so the sysop sees which file was missing.
    crtWriteLine("Opening \"DOOR.SYS\".");
    TextFile file;
    dropFileOpenText(file, "DOOR.SYS", "Cannot load DOOR.SYS");
    PString<255> line[53]; // 1-based, as the lines are numbered
    for (int i = 1; i <= 52; ++i)
        line[i] = dropFileLine(file);
    textClose(file);

    session.comPort = doorSysPort(line[1]);
    session.localMode = session.comPort == 0 ? 1 : 0;
    session.baudRate = dropFileWord(line[5]);
    SplitName name = splitNameJoined(upCaseString(line[10]));
    session.userFirstName = name.first;
    session.userLastName = name.last;
    session.accessLevel = dropFileWord(line[15]);
    session.timeLeft = static_cast<std::int16_t>(dropFileWord(line[19]));
    session.graphicsMode = line[20] == "GR" ? 3 : 1;

    CallerDetails& c = session.caller;
    c.realName = line[10];
    c.location = line[11];
    c.homePhone = line[12];
    c.dataPhone = line[13];
    c.totalCalls = dropFileCount(line[16]);
    c.lastCallDate = line[17];
    c.secondsLeft = static_cast<std::int32_t>(dropFileCount(line[18]));
    c.screenLines = static_cast<std::uint8_t>(dropFileCount(line[21]));
    c.expert = upCaseString(line[22]) == "Y" ? 1 : 0;
    c.conferences = line[23];
    c.conference = static_cast<std::uint16_t>(dropFileCount(line[24]));
    c.expiryDate = line[25];
    c.userNumber = dropFileCount(line[26]);
    c.protocol = line[27].empty() ? '\0' : line[27].view().front();
    c.uploads = dropFileCount(line[28]);
    c.downloads = dropFileCount(line[29]);
    c.kbDownloadedToday = dropFileCount(line[30]);
    c.dailyKbLimit = dropFileCount(line[31]);
    c.birthDate = line[32];
    c.alias = line[36];
    c.lastNewFilesDate = line[43];
    c.callTime = line[44];
    c.lastCallTime = line[45];
    c.dailyFileLimit = dropFileCount(line[46]);
    c.filesToday = dropFileCount(line[47]);
    c.kbUploaded = dropFileCount(line[48]);
    c.kbDownloaded = dropFileCount(line[49]);
    c.comment = line[50];
    c.doorsOpened = dropFileCount(line[51]);
    c.messagesPosted = dropFileCount(line[52]);
}
