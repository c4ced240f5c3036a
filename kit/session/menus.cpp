#include "kit/session/menus.h"

#include <algorithm>
#include <string>

#include "kit/comm/port.h"
#include "kit/session/format.h"
#include "kit/session/input.h"
#include "kit/session/keyevents.h"
#include "kit/session/lineinput.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/showfile.h"
#include "kit/session/watch.h"
#include "platform/dos.h"

namespace {

constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The key of `keys` that `key` is, or 0.
char inSet(const DoorKey& key, std::string_view keys) {
    if (key.name != DoorKeyName::Character) return 0;
    for (char k : keys)
        if (upper(k) == upper(static_cast<char>(key.character))) return k;
    return 0;
}

// A key typed while the menu is shown: the set's key when it is one, which ends the display.
char keyDuringDisplay(std::string_view keys) {
    if (!doorKeyPressed()) return 0;
    char k = inSet(doorReadKey(), keys);
    if (k != 0 && session.localMode == 0) portPurgeOutput();
    return k;
}

char waitForSetKey(std::string_view keys) {
    for (;;)
        if (char k = inSet(doorReadKey(), keys)) return k;
}

// How a shown text treats a backtick: a menu's text as doorPrint does (colour codes), a file's
// as one more character.
enum class Codes : bool { Text, Colours };

// Shows `text` a line at a time, looking for a key between the lines and after every 64
// characters of a long one.
char showUntilKey(std::string_view text, std::string_view keys, Codes codes) {
    while (!text.empty()) {
        std::size_t plain = codes == Codes::Colours ? text.find(doorformat::codeMark) : text.npos;
        if (plain == 0) { // a code, "``" or a lone backtick, written as doorPrint writes it
            std::size_t length = doorformat::markAt(text, 0).length;
            doorWriteColours(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        std::size_t end = std::min({text.find('\n'), std::size_t{63}, plain - 1}) + 1;
        doorWrite(text.substr(0, end));
        text.remove_prefix(std::min(end, text.size()));
        if (char k = keyDuringDisplay(keys)) return k;
    }
    return 0;
}

} // namespace

namespace {

struct YesNoQuestion {
    std::string_view question;
    bool defaultYes;
};
const YesNoQuestion* asking = nullptr; // the question a notice line writes again

void writeQuestion(const YesNoQuestion& q) {
    doorWrite(q.question);
    doorWrite(q.defaultYes ? " (Y/n) " : " (y/N) ");
}

void redrawQuestion() {
    if (asking != nullptr) writeQuestion(*asking);
}

} // namespace

bool doorAskYesNo(std::string_view question, bool defaultYes) {
    const YesNoQuestion q{question, defaultYes};
    // The question is the open field: after a warning's line (or the sysop's chat) it is asked
    // again below, so that the answer lands after it.
    const YesNoQuestion* outer = asking;
    DoorFieldRedraw outerRedraw = session.inputFieldRedraw;
    asking = &q;
    doorOpenField(redrawQuestion);
    writeQuestion(q);
    bool yes = defaultYes;
    for (;;) {
        DoorKey key = doorReadKey();
        if (key.name != DoorKeyName::Character) continue;
        char c = upper(static_cast<char>(key.character));
        if (c == 'Y' || c == 'N') {
            yes = c == 'Y';
            break;
        }
        if (key.character == enter) break;
        if (key.character == escape) {
            yes = false; // escaping never agrees
            break;
        }
    }
    doorWriteLine(yes ? "Yes" : "No");
    asking = outer;
    doorOpenField(outerRedraw);
    return yes;
}

char doorHotKeyMenu(std::string_view text, std::string_view keys) {
    if (char k = showUntilKey(text, keys, Codes::Colours)) return k;
    return waitForSetKey(keys);
}

char doorHotKeyMenuFile(std::string_view name, std::string_view keys) {
    DoorDisplayFile display = doorChooseDisplayFile(name);
    TextFile file;
    if (textOpen(file, display.name) != 0) {
        doorShowFile(name); // its line for a missing file
        return waitForSetKey(keys);
    }
    std::uint8_t savedAnsi = session.localAnsi;
    session.localAnsi = 1; // the file's colours on the sysop's screen too, as doorShowFile shows it
    char k = 0;
    std::string line;
    char c;
    while (k == 0 && textReadChar(file, c)) {
        line += c;
        if (c == '\n' || line.size() == 64) {
            k = showUntilKey(line, keys, Codes::Text);
            line.clear();
        }
    }
    if (k == 0) k = showUntilKey(line, keys, Codes::Text);
    textClose(file);
    session.localAnsi = savedAnsi;
    doorSetForeground(session.defaultForeground);
    return k != 0 ? k : waitForSetKey(keys);
}

namespace {

std::string itemText(const DoorPickList& list, std::size_t i, std::size_t width) {
    std::string s = " " + std::string(list.items[i]);
    s.resize(width, ' ');
    return s;
}

void drawItem(const DoorPickList& list, std::size_t i, std::size_t width, bool bar) {
    doorGoto(static_cast<std::uint16_t>(list.left + 1),
             static_cast<std::uint16_t>(list.top + 1 + i));
    doorSetForeground(bar ? list.highlightFore : list.foreground);
    doorSetBackground(bar ? list.highlightBack : list.background);
    doorWrite(itemText(list, i, width));
}

int pickWithBar(const DoorPickList& list, const DoorRegion& region, std::size_t width) {
    DoorWindow window;
    doorOpenWindow(window,
                   {region, list.foreground, list.background, DoorBoxLines::Single, list.title});
    std::size_t n = list.items.size(), at = std::min(list.initial, n - 1);
    for (std::size_t i = 0; i < n; ++i)
        drawItem(list, i, width, i == at);
    int picked = -1;
    for (;;) {
        DoorKey key = doorReadKey();
        std::size_t to = at;
        if (key.name == DoorKeyName::Up || key.name == DoorKeyName::Left)
            to = at == 0 ? n - 1 : at - 1;
        else if (key.name == DoorKeyName::Down || key.name == DoorKeyName::Right)
            to = at + 1 == n ? 0 : at + 1;
        else if (key.name == DoorKeyName::Home || key.name == DoorKeyName::PageUp)
            to = 0;
        else if (key.name == DoorKeyName::End || key.name == DoorKeyName::PageDown)
            to = n - 1;
        else if (key.name == DoorKeyName::Character && key.character == enter) {
            picked = static_cast<int>(at);
            break;
        } else if (key.name == DoorKeyName::Character && key.character == escape) {
            break;
        } else if (key.name == DoorKeyName::Character) {
            auto hot =
                std::find_if(list.items.begin(), list.items.end(), [&](std::string_view item) {
                    return !item.empty() &&
                           upper(item[0]) == upper(static_cast<char>(key.character));
                });
            if (hot != list.items.end()) {
                picked = static_cast<int>(hot - list.items.begin());
                break;
            }
        }
        if (to != at) {
            drawItem(list, at, width, false);
            drawItem(list, to, width, true);
            at = to;
        }
    }
    doorCloseWindow(window);
    return picked;
}

int pickByNumber(const DoorPickList& list) {
    if (!list.title.empty()) doorWriteLine(list.title);
    std::size_t n = list.items.size();
    for (std::size_t i = 0; i < n; ++i)
        doorWriteLine(std::to_string(i + 1) + ") " + std::string(list.items[i]));
    std::string range = "1-" + std::to_string(n);
    for (;;) {
        doorWrite("Your choice (" + range + ", Enter for none): ");
        PString<255> answer;
        if (!doorLineInput(answer, {2, "0123456789"}) || answer.empty()) return -1;
        int number = std::stoi(std::string(answer.view()));
        if (number >= 1 && static_cast<std::size_t>(number) <= n) return number - 1;
        doorWriteLine("Please type a number from " + range + ".");
    }
}

} // namespace

int doorPickList(const DoorPickList& list) {
    if (list.items.empty()) return -1;
    std::size_t width = list.title.size() + 2;
    for (std::string_view item : list.items)
        width = std::max(width, item.size() + 2);
    DoorRegion region{list.left, list.top, static_cast<std::uint8_t>(list.left + width + 1),
                      static_cast<std::uint8_t>(list.top + list.items.size() + 1)};
    if (session.ansiMode == 1 && list.items.size() <= 20 && list.left + width + 1 <= 255 &&
        doorBoxFits(region))
        return pickWithBar(list, region, width);
    return pickByNumber(list);
}
