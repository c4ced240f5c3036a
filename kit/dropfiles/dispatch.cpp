// The dispatch to the readers and what the readers share.
#include "kit/dropfiles/dropfiles.h"

#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"

namespace {

// A caller's name is the host's text, shown to every later caller of a door that keeps it (a
// last-callers list): a control character in it (an escape sequence that retitles or clears
// their terminals, a line end) becomes '?', as the log shows it.
template <std::size_t N> void printableName(PString<N>& name) {
    PString<N> shown;
    for (char c : name.view())
        shown.append(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    name = shown;
}

} // namespace

void loadDropFile(BbsType type) {
    // A port from the configuration file does not survive: only the drop file names the port.
    session.baudRate = 0;
    session.comPort = 0;

    // A type without a row or without a reader reads nothing: the fields keep their values.
    if (const HostType* host = hostType(type); host != nullptr && host->reader != nullptr)
        host->reader();

    session.userFirstName = upCaseString(session.userFirstName);
    session.userLastName = upCaseString(session.userLastName);
    printableName(session.userFirstName);
    printableName(session.userLastName);
    printableName(session.caller.realName);
    printableName(session.caller.alias);
    if (session.nodeNumber == 0) session.nodeNumber = 1;
    // Whatever a reader set, the flag follows the level.
    session.ansiMode = session.graphicsMode >= 3 ? 1 : 0;
    // Signed minutes against an unsigned cap: a negative time stays, a cap of 32768 or more
    // never lowers anything.
    if (static_cast<std::int32_t>(session.timeLeft) > static_cast<std::int32_t>(session.maxTime))
        session.timeLeft = static_cast<std::int16_t>(session.maxTime);
}

namespace {

std::string otherDropFiles() {
    std::string found;
    for (const HostType& host : hostTypes) {
        if (host.reader == nullptr || host.keywords[0].empty() || host.dropFile == "n/a") continue;
        std::string name(host.dropFile);
        if (std::size_t x = name.find('x'); x != std::string::npos)
            name[x] = static_cast<char>('0' + session.nodeNumber);
        if (found.find(name) != std::string::npos || !fileExists(dropFilePath(name))) continue;
        found += (found.empty() ? "; the folder holds " : ", ") + name + " (BBSTYPE " +
                 std::string(host.keywords[0]) + ")";
    }
    return found;
}

} // namespace

// On the local console only: the caller's port is not open yet.
void dropFileError(std::string_view message) {
    crtWrite("\a\a");
    PString<255> line("ERROR: ");
    line += message;
    crtWriteLine(line);
    eventKeepLine(line);
    // Every reader comes here after its open failed: the host's side of it, and the drop files
    // of other kinds the folder does hold (a host that wrote DOOR32.SYS only).
    std::string why = "drop file not opened: " + dosOpenFailure() +
                      "; its folder is /P on the door's command line, else the DOS current "
                      "directory (--cd)";
    eventStartFailure(why + otherDropFiles());
    crtWrite("\a\a");
    crtDelay(2000);
    halt(0);
}

SplitName splitNameJoined(std::string_view text, bool upCase) {
    SplitName name;
    std::size_t blank = text.find(' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (upCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (blank == std::string_view::npos || i < blank)
            name.first += c;
        else if (c != ' ')
            name.last += c;
    }
    return name;
}

SplitName splitNameAtBlank(std::string_view text) {
    SplitName name;
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        name.first = text;
    } else {
        name.first = text.substr(0, blank);
        name.last = text.substr(blank + 1);
    }
    return name;
}

// The directory is empty or ends in a backslash, so nothing goes between.
std::string dropFilePath(std::string_view name) {
    std::string path(session.dropPath.view());
    path += name;
    return path;
}

void dropFileOpenText(TextFile& file, std::string_view name, std::string_view message) {
    if (textOpen(file, dropFilePath(name)) != 0) dropFileError(message);
}

PString<255> dropFileLine(TextFile& file) {
    PString<255> line;
    textReadLine(file, line);
    return line;
}

void dropFileSkip(TextFile& file, int lines) {
    for (int i = 0; i < lines; ++i)
        dropFileLine(file);
}

std::uint16_t dropFileWord(std::string_view text) {
    return static_cast<std::uint16_t>(dosVal(text));
}

std::uint8_t dropFileByte(std::string_view text) {
    return static_cast<std::uint8_t>(dosVal(text));
}

std::uint32_t dropFileCount(std::string_view text) {
    return static_cast<std::uint32_t>(dosVal(dropFileTrimRight(text)));
}

std::string_view dropFileTrimRight(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::uint8_t dropFilePortDigit(std::string_view line) {
    if (line.size() < 4) return 0;
    return dropFileByte(line.substr(3, 1));
}
