#include "kit/session/showfile.h"

#include <array>
#include <optional>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"

namespace {
// The file kind for each display level: music, colour, graphics, then the plain name.
constexpr std::array<std::string_view, 5> fileExtension = {"", "", ".ASC", ".ANS", ".MUS"};
} // namespace

namespace {
// The file for the caller's level, or none; a name with an extension is taken as it is, unseen.
std::optional<DoorDisplayFile> findDisplayFile(std::string_view name) {
    PString<255> fileName(name);
    if (fileName.view().find('.') != std::string_view::npos)
        return DoorDisplayFile{fileName, false};
    for (int level = session.graphicsMode; level >= 0; --level) {
        PString<255> candidate(fileName);
        candidate.append(fileExtension[static_cast<std::size_t>(level <= 4 ? level : 0)]);
        if (fileExists(candidate)) return DoorDisplayFile{candidate, level == 2 || level == 3};
    }
    return std::nullopt;
}
} // namespace

DoorDisplayFile doorChooseDisplayFile(std::string_view name) {
    return findDisplayFile(name).value_or(DoorDisplayFile{PString<255>("ERROR"), false});
}

bool doorDisplayFileExists(std::string_view name) {
    std::optional<DoorDisplayFile> file = findDisplayFile(name);
    return file.has_value() && fileExists(file->name);
}

void doorShowFile(std::string_view name) {
    PString<255> fileName(name);
    std::uint8_t savedMore = session.moreEnabled;
    std::uint8_t savedAnsi = session.localAnsi;
    session.moreEnabled = 0;
    session.localAnsi = 1;
    auto putBack = [&] {
        session.moreEnabled = savedMore;
        session.localAnsi = savedAnsi;
    };

    DoorDisplayFile display = doorChooseDisplayFile(fileName);
    PString<255> chosen = display.name;
    bool nonStop = display.nonStop, stop = false;
    std::uint16_t lines = 1;
    std::uint8_t key = ' ';
    char ch = 0;

    TextFile file;
    if (textOpen(file, chosen) != 0) {
        PString<255> line("File ");
        line.append(fileName);
        line.append(" missing - please inform sysop");
        doorWriteLine(line);
        putBack();
        return;
    }
    for (;;) {
        if (textEof(file) || stop) {
            textClose(file);
            putBack();
            doorSetForeground(session.defaultForeground);
            return;
        }
        if (ch == '\n') ++lines;
        if (lines == 24 && !nonStop) {
            lines = 1;
            doorWrite("Continue,Stop,Non-stop ? ");
            std::uint8_t answer;
            doorReadChar(answer);
            for (int i = 0; i < 26; ++i)
                doorWrite("\b");
            crtClrEol();
            if (answer == 'S' || answer == 's') stop = true;
            if (answer == 'N' || answer == 'n') nonStop = true;
        }
        if (!textReadChar(file, ch)) continue; // the end: found at the top of the loop
        if (doorKeyPressed()) doorReadChar(key);
        // Ctrl-S waits for one more key. The key is kept from one character to the next, so a
        // Ctrl-S answered with another one waits again before the next character.
        if (key == 19) doorReadChar(key);
        if (key == 11 || key == 3) { // Ctrl-K, Ctrl-C: drop what is still queued for the caller
            textClose(file);
            portPurgeOutput();
            doorWriteLine();
            putBack();
            return;
        }
        if (!stop) doorWrite(std::string_view(&ch, 1));
    }
}
