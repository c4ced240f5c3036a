// DORINFOn.DEF of QuickBBS and RBBS: the node number is part of the name.
#include <string>

#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"

namespace {
bool plainNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2400 BAUD,N,8,1": what stands before " BAUD", one leading blank dropped. "LOCAL BAUD" is
// a local caller, and so is a line without BAUD (no rate), unless the line is a bare rate
// ("57600"), as ENiGMA½ writes it for a caller on the line.
void readDorinfoRate(std::string_view line) {
    if (plainNumber(line)) {
        session.baudRate = dropFileWord(dropFileTrimRight(line));
        if (session.baudRate == 0) session.localMode = 1;
        return;
    }
    PString<255> upper = upCaseString(line);
    std::size_t baud = upper.view().find("BAUD");
    std::string_view rate;
    if (baud != std::string_view::npos && baud >= 1) rate = upper.view().substr(0, baud - 1);
    if (!rate.empty() && rate.front() == ' ') rate.remove_prefix(1);
    if (rate == "LOCA" || rate == "LOCAL") session.localMode = 1;
    session.baudRate = dropFileWord(rate);
    if (session.baudRate == 0) session.localMode = 1;
}
} // namespace

// Line  Holds                 Sets
//  1-3  (not used)
//   4   port, COM2            comPort from its fourth character; 0 is a local caller
//   5   rate, 2400 BAUD,N,8,1 baudRate; LOCAL or no rate is a local caller; a bare
//       or 57600              number is the rate
//   6   (not used)
//   7   first name            userFirstName
//   8   last name             userLastName
//   9   where from            caller.location
//  10   graphics 0, 1, 2      graphicsMode := value + 1, + 1 more with COLOR1
//  11   security level        accessLevel
//  12   minutes left          timeLeft
// The node is the one given, before a node 0 becomes 1, so node 0 reads DORINFO0.DEF.
void readDorinfo() {
    std::string name = "DORINFO" + std::to_string(session.nodeNumber) + ".DEF";
    TextFile file;
    dropFileOpenText(file, name, "Can't open " + name);
    // The tests below only ever set the local flag.
    session.localMode = 0;

    dropFileSkip(file, 3);
    session.comPort = dropFilePortDigit(dropFileLine(file));
    if (session.comPort == 0) session.localMode = 1;
    readDorinfoRate(dropFileLine(file));
    dropFileSkip(file, 1);
    session.userFirstName = dropFileLine(file);
    session.userLastName = dropFileLine(file);
    session.caller.location = dropFileLine(file);
    session.graphicsMode =
        static_cast<std::uint8_t>(dropFileByte(dropFileTrimRight(dropFileLine(file))) + 1 +
                                  (session.color1Mode != 0 ? 1 : 0));
    session.accessLevel = dropFileWord(dropFileTrimRight(dropFileLine(file)));
    session.timeLeft =
        static_cast<std::int16_t>(dropFileWord(dropFileTrimRight(dropFileLine(file))));
    textClose(file);

    session.userFirstName = upCaseString(session.userFirstName);
    session.userLastName = upCaseString(session.userLastName);
}
