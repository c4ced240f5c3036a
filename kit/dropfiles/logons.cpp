// The three host types without a drop file: maintenance, local logon and sysop fast logon.
// All are local runs; their boxes and questions are on the local console only.
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/cp437.h"
#include "platform/crt.h"

namespace {
void writeLogonBox(std::string_view title) {
    crtWriteLine();
    crtWriteLine("┌───────────────────────────────┐"_cp437);
    crtWriteLine(title);
    crtWriteLine("└───────────────────────────────┘"_cp437);
    crtWriteLine();
}

void setLocalCaller() {
    session.graphicsMode = 3;
    session.timeLeft = 120;
    session.accessLevel = 255;
    session.localMode = 1;
}

PString<255> readAnswer() {
    crtWrite('>');
    PString<255> line;
    crtReadLine(line);
    return line;
}
} // namespace

// No questions; the access level stays as the program started (0).
void maintLogon() {
    session.localMode = 1;
    session.userFirstName = "SYSTEM";
    session.userLastName = "MAINT";
    session.timeLeft = 120;
    session.graphicsMode = 3;
}

void localLogon() {
    // A slash option converts to 0 and leaves the node alone.
    std::int16_t node = static_cast<std::int16_t>(dosVal(paramStr(1)));
    if (node > 0) session.nodeNumber = static_cast<std::uint8_t>(node);
    session.localMode = 1;

    writeLogonBox("│          Local Logon          │"_cp437);
    PString<255> question("Please enter your name below (or leave blank for ");
    question += session.sysopFirstName;
    question += ' ';
    question += session.sysopLastName;
    question += "):";
    crtWriteLine(question);

    PString<255> answer = readAnswer();
    if (answer.empty()) {
        session.userFirstName = upCaseString(session.sysopFirstName);
        session.userLastName = upCaseString(session.sysopLastName);
    } else {
        SplitName name = splitNameJoined(answer, true);
        session.userFirstName = name.first;
        session.userLastName = name.last;
        if (session.userLastName.empty()) {
            crtWriteLine("Please enter your last name:");
            // The second answer keeps its blanks.
            session.userLastName = upCaseString(readAnswer());
        }
    }
    setLocalCaller();
}

void sysopLogon() {
    session.userFirstName = upCaseString(session.sysopFirstName);
    session.userLastName = upCaseString(session.sysopLastName);
    writeLogonBox("│        Sysop Fast Logon       │"_cp437);
    PString<255> line("Assuming user name of : ");
    line += session.userFirstName;
    line += ' ';
    line += session.userLastName;
    crtWriteLine(line);
    setLocalCaller();
}
