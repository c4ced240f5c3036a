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

    // A type without a row shows nothing.
    const HostType* host = hostType(session.bbsType);
    writeValue("Software....: ", host != nullptr ? host->name : std::string_view());
    // DORINFOx.DEF carries the node: its digit for nodes 1 to 9 (node 10 gives a colon).
    PString<255> dropFile(host != nullptr ? host->dropFile : std::string_view());
    for (std::size_t i = 0; i < dropFile.size(); ++i)
        if (dropFile[i] == 'x') dropFile[i] = static_cast<char>(48 + session.nodeNumber);
    writeValue("Drop file...: ", dropFile);
    // The folder as the host wrote it: the backslash that closes it is the host's separator.
    PString<255> dropPath(session.dropPath);
    bool hostStyle = dropPath.view().find('/') != std::string_view::npos;
    if (hostStyle && !dropPath.empty() && dropPath[dropPath.size() - 1] == '\\') {
        dropPath.assign(dropPath.view().substr(0, dropPath.size() - 1));
        if (dropPath.empty() || dropPath[dropPath.size() - 1] != '/') dropPath += '/';
    }
    writeValue("Drop Path...: ", dropPath);
    crtWriteLine();
    crtDelay(250);
}
