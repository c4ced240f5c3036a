#include "kit/session/hotkeys.h"

#include <array>

#include "kit/comm/port.h"
#include "kit/dropfiles/dropfiles.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "kit/util/util.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/dos.h"

namespace {
// The letter each scan code from 1 to 50 stands for; 0 where the key is not a letter.
constexpr std::array<char, 51> scanLetter = [] {
    std::array<char, 51> t{};
    constexpr std::string_view row1 = "QWERTYUIOP", row2 = "ASDFGHJKL", row3 = "ZXCVBNM";
    for (std::size_t i = 0; i < row1.size(); ++i)
        t[16 + i] = row1[i];
    for (std::size_t i = 0; i < row2.size(); ++i)
        t[30 + i] = row2[i];
    for (std::size_t i = 0; i < row3.size(); ++i)
        t[44 + i] = row3[i];
    return t;
}();

// The kit's own label texts: fixed, so they live until the program ends.
std::array<PString<255>, 4> standardLabels;

void bindHotKey(std::size_t slot, char letter, HotKeyHandler handler, std::string_view label) {
    auto i = static_cast<std::size_t>(letter - 'A');
    standardLabels[slot] = label;
    session.hotKeyHandler[i] = handler;
    session.hotKeyLabel[i] = &standardLabels[slot];
}

constexpr auto helpTop = "┌──────────────────────────────┐"_cp437;
constexpr auto helpTitle = "│ Quibex inc Hot-Key Help Info │"_cp437;
constexpr auto helpBottom = "└──────────────────────────────┘"_cp437;
} // namespace

void setupHotKeys() {
    session.hotKeyHandler.fill(nullptr);
    session.hotKeyLabel.fill(nullptr);
    bindHotKey(0, 'I', systemInfoKey, "System Info");
    bindHotKey(1, 'C', forcedChat, "Forced Chat");
    bindHotKey(2, 'D', dropToDos, "Drop To Dos");
    bindHotKey(3, 'H', showHotKeyHelp, "Help");
}

void runHotKey(std::uint8_t& scan) {
    if (scan > 50) return;
    char letter = scanLetter[scan];
    if (letter == 0) return;
    HotKeyHandler handler = session.hotKeyHandler[static_cast<std::size_t>(letter - 'A')];
    if (handler == nullptr) return;
    handler();
    scan = 0;
}

void refreshStatusLine() {
    int column = crtWhereX();
    int row = crtWhereY();
    hideCursor();
    crtWindow(1, 1, 80, session.screenRows);
    std::uint16_t foreground = session.localForeground;
    std::uint16_t background = session.localBackground;
    setLocalForeground(session.statusFore);
    setLocalBackground(session.statusBack);
    if (session.statusRedraw == 1) {
        crtGotoXY(1, session.screenRows);
        crtClrEol();
        crtWrite(session.userFirstName);
        crtWrite(' ');
        crtWrite(session.userLastName);
        PString<255> s(session.doorName);
        s.append(" - Node ");
        s.append(intToStr(session.nodeNumber));
        crtGotoXY(40 - static_cast<int>(s.size() / 2), session.screenRows);
        crtWrite(s);
        session.statusRedraw = 0;
    }
    std::uint16_t hour, minute, second, hundredths;
    dosGetTime(hour, minute, second, hundredths);
    std::uint16_t h, m, sec;
    elapsedTime(hour, minute, second, session.startHour, session.startMinute, session.startSecond,
                h, m, sec);
    auto shownMinutes =
        static_cast<std::uint16_t>(session.timeLeft - 1 + session.timeAdjust - (h * 60 + m));
    auto shownSeconds = static_cast<std::uint16_t>(60 - sec);
    crtGotoXY(70, session.screenRows);
    PString<255> time;
    time.append(std::to_string(shownMinutes));
    time.append(':');
    time.append(std::to_string(shownSeconds));
    time.append("   ");
    crtWrite(time);
    checkTimeLimit();
    setLocalForeground(foreground);
    setLocalBackground(background);
    crtWindow(1, 1, 80, session.screenRows - 1);
    crtGotoXY(column, row);
    setNormalCursor();
}

void systemInfoKey() {
    showSystemInfo();
}

void showHotKeyHelp() {
    doorWriteLine();
    doorWriteLine("Sysop using system, please stand-by....");
    saveScreen();
    crtClrScr();
    std::uint16_t foreground = session.localForeground;
    std::uint16_t background = session.localBackground;
    setLocalForeground(14);
    crtWriteLine(helpTop);
    crtWriteLine(helpTitle);
    crtWriteLine(helpBottom);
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

void forcedChat() {
    doorWriteLine();
    doorSetForeground(12);
    doorWriteLine("Chat mode enabled. ESC exits.");
    doorSetForeground(9);
    std::uint8_t lastSource = 0;
    int wrapColumn = 0;
    PString<255> word;
    std::uint8_t ch;
    do {
        doorReadChar(ch);
        if (session.lastKeyRemote != lastSource) {
            doorSetForeground(session.lastKeyRemote == 1 ? 14 : 9);
            lastSource = session.lastKeyRemote;
        }
        doorWrite(std::string_view(reinterpret_cast<const char*>(&ch), 1));
        if (ch == 8) {
            doorWrite(" \b");
            word.popBack();
        }
        if (ch == 13) {
            doorWrite("\n");
            wrapColumn = 0;
            word.clear();
        }
        if (ch != 32 && ch != 8 && ch != 13) word.append(static_cast<char>(ch));
        if (ch == 32) {
            wrapColumn = crtWhereX();
            word.clear();
        }
        if (crtWhereX() > 75) {
            if (wrapColumn == 0) {
                doorWriteLine();
            } else {
                while (crtWhereX() > wrapColumn)
                    doorWrite("\b \b");
                doorWriteLine();
                doorWrite(word);
                // The blank was on the line above: until the next one this line has none, or a
                // long word would be moved again at every character, the line above erased
                // from the wrong column each time.
                wrapColumn = 0;
            }
        }
    } while (ch != 27);
    doorSetForeground(session.defaultForeground);
}

void dropToDos() {
    doorWriteLine();
    doorWriteLine("Sysop dropping to Dos, please stand-by....");
    dosShell();
}

void dosShell() {
    saveScreen();
    if (session.localMode == 0) {
        // The caller is told to stand by: what is still queued goes out before the port closes,
        // as it does at the end of the door; closing the UART driver would drop it.
        portFlushOutput();
        portClose();
    }
    // The run's result is ignored: a missing interpreter comes back as if it had ended.
    dosExec(dosGetEnv("COMSPEC"), "");
    if (session.localMode == 0) portSelect(callerPort());
    restoreScreen();
}
