#include "kit/session/menus.h"

#include <algorithm>
#include <optional>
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
#include "kit/session/windows.h"
#include "platform/cp437.h"
#include "platform/crt.h"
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

// Where the bar's window stands and what it shows: the box, the items' width inside it, how
// many rows of items it has and the first item on its top row.
struct PickWindow {
    DoorRegion region;
    std::size_t width;
    std::size_t rows;
    std::size_t first = 0;
};

std::string itemText(const DoorPickList& list, std::size_t i, std::size_t width) {
    std::string s = " " + list.items.texts[i];
    s.resize(width, ' ');
    return s;
}

void drawItem(const DoorPickList& list, const PickWindow& w, std::size_t i, bool bar) {
    doorGoto(static_cast<std::uint16_t>(w.region.left + 1),
             static_cast<std::uint16_t>(w.region.top + 1 + (i - w.first)));
    doorSetForeground(bar ? list.highlightFore : list.foreground);
    doorSetBackground(bar ? list.highlightBack : list.background);
    doorWrite(itemText(list, i, w.width));
}

// A page of the items, and on the box's right side a mark where more lie above (^) or below
// (v): code page 437's arrows are control characters to a terminal, which draws none.
void drawItems(const DoorPickList& list, const PickWindow& w, std::size_t at) {
    for (std::size_t i = w.first; i < w.first + w.rows; ++i)
        drawItem(list, w, i, i == at);
    if (w.rows == list.items.texts.size()) return;
    doorSetForeground(list.foreground);
    doorSetBackground(list.background);
    bool above = w.first > 0, below = w.first + w.rows < list.items.texts.size();
    doorGoto(w.region.right, static_cast<std::uint16_t>(w.region.top + 1));
    doorWrite(above ? "^" : "│"_cp437);
    doorGoto(w.region.right, static_cast<std::uint16_t>(w.region.bottom - 1));
    doorWrite(below ? "v" : "│"_cp437);
}

// The item whose first character the key is, or -1.
int hotItem(const DoorPickList& list, const DoorKey& key) {
    if (key.name != DoorKeyName::Character) return -1;
    const std::vector<std::string>& items = list.items.texts;
    auto hot = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
        return !item.empty() && upper(item[0]) == upper(static_cast<char>(key.character));
    });
    return hot == items.end() ? -1 : static_cast<int>(hot - items.begin());
}

// The open bar list, which a notice line (a time warning, a line from another node) draws again.
// The cursor waits under the box, so that a notice comes below it and not across it.
struct OpenPick {
    const DoorPickList& list;
    DoorBox box;
    PickWindow& page;
    std::size_t at;
};
OpenPick* openPick = nullptr;

void parkUnderBox(const OpenPick& pick) {
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    doorGoto(1, static_cast<std::uint16_t>(pick.box.region.bottom + 1));
}

void redrawPick() {
    if (openPick == nullptr) return;
    // The notices went below the box: the next one comes under the last.
    std::uint16_t column = crtWhereX(), row = crtWhereY();
    doorDrawBox(openPick->box);
    drawItems(openPick->list, openPick->page, openPick->at);
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    doorGoto(column, row);
}

int pickWithBar(const DoorPickList& list, PickWindow w) {
    DoorWindow window;
    const DoorBox box{w.region, list.foreground, list.background, DoorBoxLines::Single, list.title};
    doorOpenWindow(window, box);
    std::size_t n = list.items.texts.size(), at = std::min(list.initial, n - 1);
    w.first = std::min(at, n - w.rows);
    drawItems(list, w, at);
    OpenPick pick{list, box, w, at};
    OpenPick* outerPick = openPick;
    DoorFieldRedraw outerField = session.inputFieldRedraw;
    openPick = &pick;
    doorOpenField(redrawPick);
    parkUnderBox(pick);
    int picked = -1;
    for (;;) {
        DoorKey key = doorReadKey();
        std::size_t to = at;
        if (key.name == DoorKeyName::Up || key.name == DoorKeyName::Left)
            to = at == 0 ? n - 1 : at - 1;
        else if (key.name == DoorKeyName::Down || key.name == DoorKeyName::Right)
            to = at + 1 == n ? 0 : at + 1;
        else if (key.name == DoorKeyName::Home)
            to = 0;
        else if (key.name == DoorKeyName::End)
            to = n - 1;
        else if (key.name == DoorKeyName::PageUp)
            to = at > w.rows ? at - w.rows : 0;
        else if (key.name == DoorKeyName::PageDown)
            to = std::min(at + w.rows, n - 1);
        else if (key.name == DoorKeyName::Character && key.character == enter) {
            picked = static_cast<int>(at);
            break;
        } else if (key.name == DoorKeyName::Character && key.character == escape) {
            break;
        } else if ((picked = hotItem(list, key)) >= 0) {
            break;
        }
        if (to == at) continue;
        if (to < w.first || to >= w.first + w.rows) {
            // The bar leaves the page: the page follows it.
            w.first = to < w.first ? to : to + 1 - w.rows;
            drawItems(list, w, to);
        } else {
            drawItem(list, w, at, false);
            drawItem(list, w, to, true);
        }
        at = pick.at = to;
        parkUnderBox(pick);
    }
    openPick = outerPick;
    doorOpenField(outerField);
    doorCloseWindow(window);
    return picked;
}

// Whether the items' first characters tell them apart, so that each is its own key.
bool ownKeys(const DoorPickList& list) {
    std::string seen;
    for (const std::string& item : list.items.texts) {
        if (item.empty() || item[0] == ' ' || seen.find(upper(item[0])) != std::string::npos)
            return false;
        seen += upper(item[0]);
    }
    return true;
}

// A plain caller's list of items that are their own keys: as they stand, one key picks.
int pickByKey(const DoorPickList& list) {
    if (!list.title.empty()) doorWriteLine(list.title);
    std::string keys;
    for (const std::string& item : list.items.texts) {
        doorWriteLine(item);
        keys += std::string(keys.empty() ? "" : ", ") + item[0];
    }
    doorWrite("Your choice (" + keys + ", Enter for none): ");
    for (;;) {
        DoorKey key = doorReadKey();
        int picked = hotItem(list, key);
        if (picked >= 0) {
            doorWriteLine(
                std::string_view(&list.items.texts[static_cast<std::size_t>(picked)][0], 1));
            return picked;
        }
        if (key.name == DoorKeyName::Character &&
            (key.character == enter || key.character == escape)) {
            doorWriteLine();
            return -1;
        }
    }
}

int pickByNumber(const DoorPickList& list) {
    if (!list.title.empty()) doorWriteLine(list.title);
    std::size_t n = list.items.texts.size();
    for (std::size_t i = 0; i < n; ++i)
        doorWriteLine(std::to_string(i + 1) + ") " + list.items.texts[i]);
    std::string range = "1-" + std::to_string(n);
    for (;;) {
        doorWrite("Your choice (" + range + ", Enter for none): ");
        PString<255> answer;
        DoorLineField digits{.maxLength = static_cast<std::uint8_t>(std::to_string(n).size()),
                             .allowed = "0123456789"};
        if (!doorLineInput(answer, digits) || answer.empty()) return -1;
        std::size_t number = std::stoul(std::string(answer.view()));
        if (number >= 1 && number <= n) return static_cast<int>(number - 1);
        doorWriteLine("Please type a number from " + range + ".");
    }
}

// The bar's window where the door put it, moved up and left as far as it must to fit the
// console window with a row to spare below it (where the cursor waits, and a notice line
// comes), and as many rows of items as fit; none on a window too small for a box.
std::optional<PickWindow> placeWindow(const DoorPickList& list) {
    const int columns = crtWindowRight() - crtWindowLeft() + 1;
    const int lines = crtWindowBottom() - crtWindowTop() + 1;
    auto rows = static_cast<int>(std::min<std::size_t>(
        list.items.texts.size(), static_cast<std::size_t>(std::max(lines - 3, 0))));
    std::size_t width = list.title.size() + 2;
    for (const std::string& item : list.items.texts)
        width = std::max(width, item.size() + 2);
    width = std::min<std::size_t>(width, static_cast<std::size_t>(std::max(columns - 2, 0)));
    if (width < 3 || rows == 0) return std::nullopt;
    int bottom = std::min(std::max<int>(list.top, 1) + rows + 1, lines - 1);
    int right = std::min(std::max<int>(list.left, 1) + static_cast<int>(width) + 1, columns);
    DoorRegion region{static_cast<std::uint8_t>(right - static_cast<int>(width) - 1),
                      static_cast<std::uint8_t>(bottom - rows - 1),
                      static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(bottom)};
    if (!doorBoxFits(region)) return std::nullopt;
    return PickWindow{region, width, static_cast<std::size_t>(rows)};
}

} // namespace

int doorPickList(const DoorPickList& list) {
    if (list.items.texts.empty()) return -1;
    if (session.ansiMode == 1)
        if (std::optional<PickWindow> w = placeWindow(list)) return pickWithBar(list, *w);
    return ownKeys(list) ? pickByKey(list) : pickByNumber(list);
}
