#include "kit/session/helpbox.h"

#include <cstddef>
#include <string>

#include "kit/session/doormain.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/cp437.h"
#include "platform/crt.h"

namespace {
constexpr std::string_view kitTitle = "Quibex inc Hot-Key Help Info";
constexpr std::size_t longestTitle = 76; // the box then fills the 80 columns

// The box around the title, as wide as the title.
void drawTitleBox(std::string_view title) {
    title = title.substr(0, longestTitle);
    const std::string_view horizontal = "─"_cp437, vertical = "│"_cp437;
    std::string line(title.size() + 2, horizontal[0]);
    crtWriteLine(std::string("┌"_cp437) + line + std::string("┐"_cp437));
    crtWriteLine(std::string(vertical) + " " + std::string(title) + " " + std::string(vertical));
    crtWriteLine(std::string("└"_cp437) + line + std::string("┘"_cp437));
}
} // namespace

void showHotKeyHelp() {
    doorWriteLine();
    doorWriteLine("Sysop using system, please stand-by....");
    saveScreen();
    crtClrScr();
    std::uint16_t foreground = session.localForeground;
    std::uint16_t background = session.localBackground;
    setLocalForeground(14);
    drawTitleBox(doorProgram != nullptr && !doorProgram->helpTitle.empty() ? doorProgram->helpTitle
                                                                           : kitTitle);
    crtWriteLine();
    setLocalForeground(11);
    crtWrite("UP-ARR: ");
    setLocalForeground(7);
    crtWriteLine("Time limit + 2");
    setLocalForeground(11);
    crtWrite("DN-ARR: ");
    setLocalForeground(7);
    crtWriteLine("Time limit - 2");
    for (std::size_t i = 0; i < 26; ++i) {
        if (session.hotKeyLabel[i] == nullptr) continue;
        setLocalForeground(11);
        crtWrite("ALT-");
        crtWrite(static_cast<char>('A' + i));
        crtWrite(":  ");
        setLocalForeground(7);
        crtWriteLine(*session.hotKeyLabel[i]);
    }
    crtGotoXY(1, 20);
    setLocalForeground(10);
    crtWrite("- Any key to continue -");
    // The sysop's key only: the caller cannot end the box. An extended key is one key.
    if (crtReadKey() == 0 && crtKeyPressed()) crtReadKey();
    setLocalForeground(foreground);
    setLocalBackground(background);
    restoreScreen();
}
