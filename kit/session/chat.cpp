#include "kit/session/chat.h"

#include <string_view>

#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "platform/crt.h"

namespace {
std::uint32_t chats = 0;
} // namespace

std::uint32_t chatsHeld() {
    return chats;
}

void forcedChat() {
    ++chats;
    if (session.beforeChat != nullptr) session.beforeChat();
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
        std::string_view echo(reinterpret_cast<const char*>(&ch), 1);
        // The Escape that ends chat shows on the local screen only: sent, it would start a
        // control sequence on the caller's terminal with whatever comes next.
        if (ch == 27)
            doorWriteLocal(echo);
        else
            doorWrite(echo);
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
    if (session.afterChat != nullptr) session.afterChat();
}
