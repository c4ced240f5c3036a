// The caller's line input. The cursor moves by backspaces and by writing the text again, which
// both screens follow without an escape sequence; a caller without ANSI only ever types at the
// end, so there the text is all there is to draw.
#include "kit/session/lineinput.h"

#include <algorithm>
#include <string>

#include "kit/session/keyevents.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/crt.h"

namespace {

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t deleteChar = 127; // what many terminals send for their backspace key
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t ctrlY = 25;

struct Editor {
    PString<255>& text;
    const DoorLineField& field;
    std::size_t maxLength;
    bool ansi;
    std::size_t cursor = 0;
    bool insert = true;
};
Editor* editing = nullptr; // the field a notice line draws again

void back(std::size_t n) {
    doorWrite(std::string(n, static_cast<char>(backspace)));
}
void blanks(std::size_t n) {
    doorWrite(std::string(n, ' '));
}
std::string_view from(const Editor& e, std::size_t at) {
    return e.text.view().substr(at);
}

void fieldColours(const Editor& e) {
    doorSetForeground(e.field.foreground >= 0 ? static_cast<std::uint16_t>(e.field.foreground)
                                              : session.defaultForeground);
    doorSetBackground(e.field.background >= 0 ? static_cast<std::uint16_t>(e.field.background)
                                              : session.defaultBackground);
}

// The whole field from the cursor's place: its colours, its text, the blank rest of its length,
// and the cursor back where the caller left it.
void draw(const Editor& e) {
    fieldColours(e);
    doorWrite(e.text.view());
    if (!e.ansi) return;
    blanks(e.maxLength - e.text.size());
    back(e.maxLength - e.cursor);
}

void redrawOpenField() {
    if (editing != nullptr) draw(*editing);
}

bool allowed(const Editor& e, std::uint8_t c) {
    if (!e.field.allowed.empty())
        return e.field.allowed.find(static_cast<char>(c)) != std::string_view::npos;
    return c >= 32 && c != deleteChar && c != 255;
}

void typeCharacter(Editor& e, std::uint8_t c) {
    std::size_t size = e.text.size();
    if (e.cursor == size || e.insert) {
        if (size == e.maxLength) return;
        std::string after(from(e, e.cursor));
        e.text.resize(e.cursor);
        e.text += static_cast<char>(c);
        e.text += after;
        doorWrite(from(e, e.cursor));
        ++e.cursor;
        back(e.text.size() - e.cursor);
    } else {
        e.text[e.cursor++] = static_cast<char>(c);
        doorWrite(std::string_view(&e.text[e.cursor - 1], 1));
    }
}

// Takes out the character at `at` and draws the text from there, one blank where it ended.
void removeAt(Editor& e, std::size_t at) {
    std::string after(from(e, at + 1));
    e.text.resize(at);
    e.text += after;
    doorWrite(after);
    blanks(1);
    back(after.size() + 1);
}

void clear(Editor& e) {
    if (e.ansi) {
        back(e.cursor);
        blanks(e.text.size());
        back(e.text.size());
    } else {
        for (std::size_t i = 0; i < e.text.size(); ++i)
            doorWrite("\b \b");
    }
    e.text.clear();
    e.cursor = 0;
}

void editKey(Editor& e, const DoorKey& key) {
    std::size_t size = e.text.size();
    if (key.name == DoorKeyName::Character) {
        std::uint8_t c = key.character;
        if (c == backspace || c == deleteChar) {
            if (e.cursor == 0) return;
            if (!e.ansi) {
                e.text.popBack();
                --e.cursor;
                doorWrite("\b \b");
                return;
            }
            back(1);
            removeAt(e, --e.cursor);
        } else if (c == ctrlY) {
            clear(e);
        } else if (allowed(e, c)) {
            typeCharacter(e, c);
        }
        return;
    }
    if (!e.ansi) return; // no cursor to move on a plain terminal
    switch (key.name) {
    case DoorKeyName::Left:
        if (e.cursor > 0) {
            back(1);
            --e.cursor;
        }
        break;
    case DoorKeyName::Right:
        if (e.cursor < size) doorWrite(std::string_view(&e.text[e.cursor++], 1));
        break;
    case DoorKeyName::Home:
        back(e.cursor);
        e.cursor = 0;
        break;
    case DoorKeyName::End:
        doorWrite(from(e, e.cursor));
        e.cursor = size;
        break;
    case DoorKeyName::Insert: e.insert = !e.insert; break;
    case DoorKeyName::Delete:
        if (e.cursor < size) removeAt(e, e.cursor);
        break;
    default: break;
    }
}

} // namespace

bool doorLineInput(PString<255>& line, const DoorLineField& field) {
    const PString<255> initial = line;
    std::size_t maxLength = field.maxLength == 0 ? 1 : field.maxLength;
    // An ANSI caller's field stays on its row, short of the last column (which would wrap): the
    // cursor moves back by backspaces, which never go up a row.
    int room = crtWindowRight() - crtWindowLeft() + 1 - crtWhereX();
    if (session.ansiMode == 1) maxLength = std::min<std::size_t>(maxLength, std::max(room, 1));
    line.resize(maxLength);
    Editor e{line, field, maxLength, session.ansiMode == 1};
    e.cursor = line.size();
    // A line input inside another's (a hot-key's handler): the outer field is drawn again after.
    DoorFieldRedraw outerRedraw = session.inputFieldRedraw;
    Editor* outer = outerRedraw == redrawOpenField ? editing : nullptr;
    editing = &e;
    doorOpenField(redrawOpenField);
    draw(e);
    bool accepted;
    for (;;) {
        DoorKey key = doorReadKey();
        if (key.name == DoorKeyName::Character && key.character == enter) {
            accepted = true;
            break;
        }
        if (key.name == DoorKeyName::Character && key.character == escape) {
            accepted = false;
            break;
        }
        editKey(e, key);
    }
    doorWrite(from(e, e.cursor));
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    doorWriteLine();
    editing = outer;
    doorOpenField(outerRedraw);
    if (!accepted) line = initial;
    return accepted;
}
