// The sysop's summary of what was loaded, on the local console only (the caller never sees
// it): at start-up and on Alt-I.
#include <string>

#include "kit/dropfiles/dropfiles.h"
#include "platform/cp437.h"
#include "platform/crt.h"

namespace {
void writeValue(std::string_view label, std::string_view value) {
    PString<255> line(label);
    line += value;
    crtWriteLine(line);
}

void writeNumber(std::string_view label, long value) {
    writeValue(label, std::to_string(value));
}

// A type without a table entry shows nothing rather than reading past the tables.
std::string_view tableEntry(const std::array<std::string_view, hostTypeCount>& table) {
    return session.bbsType < table.size() ? table[session.bbsType] : std::string_view();
}
} // namespace

void showSystemInfo() {
    crtWriteLine();
    crtWriteLine("┌────────────────────────────┐"_cp437);
    crtWriteLine("│ Current System Information │"_cp437);
    crtWriteLine("└────────────────────────────┘"_cp437);
    crtWriteLine();

    writeNumber("   Baud rate: ", session.baudRate);
    writeValue("       Local: ", session.localMode != 0 ? "TRUE" : "FALSE");
    writeNumber("    Graphics: ", session.graphicsMode);
    writeNumber("   Time left: ", session.timeLeft);
    writeNumber("    Com Port: ", session.comPort);
    PString<255> user(session.userFirstName);
    user += ' ';
    user += session.userLastName;
    writeValue("        User: ", user);
    writeNumber("Access level: ", session.accessLevel);
    writeNumber(" Node number: ", session.nodeNumber);
    crtWriteLine();

    writeValue("Software....: ", tableEntry(hostNames));
    // DORINFOx.DEF carries the node: its digit for nodes 1 to 9 (node 10 gives a colon).
    PString<255> dropFile(tableEntry(dropFileNames));
    for (std::size_t i = 0; i < dropFile.size(); ++i)
        if (dropFile[i] == 'x') dropFile[i] = static_cast<char>(48 + session.nodeNumber);
    writeValue("Drop file...: ", dropFile);
    writeValue("Drop Path...: ", session.dropPath);
    crtWriteLine();
    crtDelay(250);
}
