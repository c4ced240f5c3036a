#include "kit/session/hotkeys.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "kit/dropfiles/dropfiles.h"
#include "kit/session/chat.h"
#include "kit/session/dosshell.h"
#include "kit/session/helpbox.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/eventlog.h"
#include "platform/pckeys.h"

namespace {
// The kit's own label texts: fixed, so they live until the program ends.
std::array<PString<255>, 4> standardLabels;

void bindHotKey(std::size_t slot, char letter, HotKeyHandler handler, std::string_view label) {
    auto i = static_cast<std::size_t>(letter - 'A');
    standardLabels[slot] = label;
    session.hotKeyHandler[i] = handler;
    session.hotKeyLabel[i] = &standardLabels[slot];
}
} // namespace

void setupHotKeys() {
    session.hotKeyHandler.fill(nullptr);
    session.hotKeyLabel.fill(nullptr);
    bindHotKey(0, 'I', systemInfoKey, "System Info");
    bindHotKey(1, 'C', forcedChat, "Forced Chat");
    bindHotKey(2, 'D', dropToDos, "Drop To Dos");
    bindHotKey(3, 'H', showHotKeyHelp, "Help");
}

// ALT with a letter gives the letter key's own scan code; any other extended key, and a letter
// nothing is bound to, goes on to the door.
void runHotKey(std::uint8_t& scan) {
    char letter = pcScanLetter(scan);
    if (letter == 0) return;
    HotKeyHandler handler = session.hotKeyHandler[static_cast<std::size_t>(letter - 'A')];
    if (handler == nullptr) return;
    PString<255>* label = session.hotKeyLabel[static_cast<std::size_t>(letter - 'A')];
    std::string text = std::string("sysop key Alt-") + letter;
    if (label != nullptr) text += " (" + std::string(label->view()) + ")";
    eventLog(text);
    int column = crtWhereX(), row = crtWhereY();
    handler();
    // A key that wrote on the caller's screen (chat, the stand-by line of the shell and of the
    // help box, a door's own) has moved the cursor off the field the caller was typing into:
    // the field comes back below, as after a warning. The local screen shows what the caller's
    // does, so its cursor tells.
    if (crtWhereX() != column || crtWhereY() != row) doorRedrawField();
    scan = 0;
}

// Drawn over the door's screen and taken away on the sysop's key, as the help box is: written
// into the window, the summary would scroll the caller's screen away for good, and the sysop's
// screen would no longer show what the caller sees.
void systemInfoKey() {
    saveScreen();
    std::uint16_t foreground = session.localForeground;
    std::uint16_t background = session.localBackground;
    crtClrScr();
    showSystemInfo();
    crtWrite("- Any key to continue -");
    // The sysop's key only; an extended key is one key.
    if (crtReadKey() == 0 && crtKeyPressed()) crtReadKey();
    setLocalForeground(foreground);
    setLocalBackground(background);
    restoreScreen();
}
