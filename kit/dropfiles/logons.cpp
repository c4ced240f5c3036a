// The three host types without a drop file: maintenance, local logon and sysop fast logon.
// All are local runs; their boxes and questions are on the local console only.
#include <string>

#include "kit/config/config.h"
#include "kit/dropfiles/dropfiles.h"
#include "kit/util/util.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"

namespace {
// A configuration that asks for a name nobody can type.
constexpr int noKeyboardExitCode = 1;

// A local logon waits for a name at the local keyboard without a time limit: with no keyboard
// (no console, no monitor) it would wait for ever and never see the caller hang up.
void endWithoutKeyboard() {
    std::string origin;
    if (commandLineHost == CommandLineHost::Local)
        origin = "/L on the door's command line asks for it";
    else if (configBbsTypeLine > 0)
        origin =
            configFilePath + " line " + std::to_string(configBbsTypeLine) + " says BBSTYPE LOCAL";
    else
        origin = configFilePath + " has no BBSTYPE line, and LOCAL is the default";
    eventStartFailure("a local logon needs the local keyboard, and there is none (no console, "
                      "no monitor): " +
                      origin +
                      "; set BBSTYPE to the host's drop file kind, or give a console "
                      "(--console=tty or a terminal device)");
    halt(noKeyboardExitCode);
}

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
    // Keys typed ahead, or a sysop who may attach through the monitor, can still give the name.
    if (!machineKeyboardPresent() && machineSettings().monitor.empty() && !crtKeyPressed())
        endWithoutKeyboard();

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
