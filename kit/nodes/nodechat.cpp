// A chat between the callers of two nodes: a request with a link, the other caller's answer on
// it, then every key both ways on the link until either leaves. Each door draws its own caller's
// screen: two halves for a caller with ANSI (his own typing above, the other's below), whole
// lines for a plain one. The link closes when either door ends, however it ends, so a hang-up on
// one side ends the chat on the other.
#include <string>

#include "kit/nodes/meeting.h"
#include "kit/nodes/nodes.h"
#include "kit/session/keyevents.h"
#include "kit/session/menus.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/watch.h"
#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/eventlog.h"
#include "platform/machine.h"
#include "platform/peers.h"

namespace {

constexpr std::uint32_t answerWaitMillis = 60000;
constexpr char answerYes = 'Y';
constexpr char answerNo = 'N';
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t deleteKey = 127;
constexpr std::uint8_t lastColumn = 79; // the 80th would wrap the caller's terminal
constexpr std::size_t plainLineMost = 70;
// A chat waits for its caller's keys this long at a time, then shows what came on the link: the
// other caller's typing shows within it.
constexpr std::uint32_t keySliceMillis = 20;

// Keys that travel: text, Backspace and Enter. Everything else stays on its own side.
bool carried(std::uint8_t c) {
    return c == backspace || c == enter || (c >= 32 && c != deleteKey && c != 255);
}

// One half of a split screen: its rows, its colour, where its next character goes.
struct Pane {
    std::uint8_t top, bottom, colour;
    std::uint8_t column = 1, row;
};

struct Chat {
    int link = 0;
    std::uint8_t node = 0;
    std::string name;
    bool split = false;
    Pane own{1, 11, 14, 1, 1};
    Pane other{13, 23, 11, 1, 13};
    const Pane* cursorIn = nullptr; // the pane whose next cell the cursor stands on
    std::string ownLine, otherLine; // a plain caller's unfinished lines
    std::string early;              // what the other caller typed before the chat was drawn here
};

void clearPane(Chat& chat, Pane& p) {
    doorSetForeground(p.colour);
    for (std::uint8_t r = p.top; r <= p.bottom; ++r) {
        doorGoto(1, r);
        doorWrite(std::string(lastColumn, ' '));
    }
    p.column = 1;
    p.row = p.top;
    chat.cursorIn = nullptr;
}

void nextRow(Chat& chat, Pane& p) {
    p.column = 1;
    if (p.row < p.bottom) {
        ++p.row;
        chat.cursorIn = nullptr;
    } else {
        clearPane(chat, p); // full: the half starts again at its top
    }
}

void putInPane(Chat& chat, Pane& p, std::uint8_t c) {
    if (c == enter) return nextRow(chat, p);
    if (chat.cursorIn != &p) {
        doorGoto(p.column, p.row);
        doorSetForeground(p.colour);
        chat.cursorIn = &p;
    }
    if (c == backspace) {
        if (p.column == 1) return;
        --p.column;
        doorWrite("\b \b");
        return;
    }
    doorWrite(std::string(1, static_cast<char>(c)));
    if (++p.column > lastColumn) nextRow(chat, p);
}

// The caller's cursor back where he types.
void parkCursor(Chat& chat) {
    if (!chat.split || chat.cursorIn == &chat.own) return;
    doorGoto(chat.own.column, chat.own.row);
    doorSetForeground(chat.own.colour);
    chat.cursorIn = &chat.own;
}

void showPlainLine(Chat& chat) {
    if (!chat.ownLine.empty()) doorWriteLine();
    doorSetForeground(11);
    doorWriteLine(chat.name + ": " + chat.otherLine);
    doorSetForeground(14);
    doorWrite(chat.ownLine);
    chat.otherLine.clear();
}

void fromOther(Chat& chat, std::uint8_t c) {
    if (!carried(c)) return;
    if (chat.split) return putInPane(chat, chat.other, c);
    if (c == backspace) {
        if (!chat.otherLine.empty()) chat.otherLine.pop_back();
    } else if (c == enter || chat.otherLine.size() == plainLineMost) {
        showPlainLine(chat);
        if (c != enter) chat.otherLine += static_cast<char>(c);
    } else {
        chat.otherLine += static_cast<char>(c);
    }
}

// A key of this side's caller (or the sysop's): shown here and sent there.
void fromOwn(Chat& chat, std::uint8_t c) {
    if (c == deleteKey) c = backspace;
    if (!carried(c)) return;
    if (!chat.split && c != enter && c != backspace && chat.ownLine.size() == plainLineMost) {
        fromOwn(chat, enter); // a plain line that is full goes as if Enter ended it
    }
    peerLinkWrite(chat.link, std::string(1, static_cast<char>(c)));
    if (chat.split) return putInPane(chat, chat.own, c);
    doorSetForeground(14);
    if (c == enter) {
        doorWriteLine();
        chat.ownLine.clear();
    } else if (c == backspace) {
        if (chat.ownLine.empty()) return;
        chat.ownLine.pop_back();
        doorWrite("\b \b");
    } else {
        chat.ownLine += static_cast<char>(c);
        doorWrite(std::string(1, static_cast<char>(c)));
    }
}

std::string whoText(std::uint8_t node, const std::string& name) {
    return "node " + std::to_string(node) + ", " + name;
}

void drawScreen(Chat& chat) {
    std::string title = "Chat with " + whoText(chat.node, chat.name) + " - ESC leaves";
    if (!chat.split) {
        doorWriteLine();
        doorSetForeground(12);
        doorWriteLine(title + ".");
        return;
    }
    doorClearScreen();
    std::string bar; // built in two steps: clang 14 crashes on a string made from the literal
    bar += "── "_cp437;
    bar += title + " ";
    while (bar.size() < lastColumn)
        bar += "─"_cp437;
    bar.resize(lastColumn);
    doorGoto(1, 12);
    doorSetForeground(15);
    doorSetBackground(1);
    doorWrite(bar);
    doorSetBackground(session.defaultBackground);
    chat.cursorIn = nullptr;
    parkCursor(chat);
}

// Until either side leaves. The sysop's hooks run around it as around his own chat.
void runChat(Chat& chat) {
    if (session.beforeChat != nullptr) session.beforeChat();
    eventLog("chat with " + whoText(chat.node, chat.name) + " started");
    chat.split = session.ansiMode == 1;
    drawScreen(chat);
    for (char c : chat.early)
        fromOther(chat, static_cast<std::uint8_t>(c));
    parkCursor(chat);
    bool otherLeft = false;
    for (;;) {
        // A hang-up ends the door in the key wait, and with it the link.
        DoorKey key;
        if (doorReadKeyWithin(keySliceMillis, key) && key.name == DoorKeyName::Character) {
            if (key.character == escape) break;
            fromOwn(chat, key.character);
        }
        std::string bytes;
        PeerLinkRead got = peerLinkRead(chat.link, bytes);
        for (char c : bytes)
            fromOther(chat, static_cast<std::uint8_t>(c));
        if (!bytes.empty()) parkCursor(chat);
        if (got == PeerLinkRead::Closed) {
            otherLeft = true;
            break;
        }
    }
    peerLinkClose(chat.link);
    if (chat.split)
        doorClearScreen();
    else if (!chat.ownLine.empty())
        doorWriteLine();
    doorSetForeground(12);
    doorWriteLine(otherLeft
                      ? "The caller on node " + std::to_string(chat.node) + " has left the chat."
                      : std::string("You have left the chat."));
    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);
    eventLog("chat with " + whoText(chat.node, chat.name) + " ended" +
             (otherLeft ? " by the other side" : ""));
    if (session.afterChat != nullptr) session.afterChat();
}

// The answer on a link: none yet, yes, no, or the link closed. What the other caller typed
// right after his yes came with it, and goes to the chat.
enum class Answer { Waiting, Yes, No, Closed };
Answer readAnswer(int link, std::string& typed) {
    std::string bytes;
    PeerLinkRead got = peerLinkRead(link, bytes);
    if (bytes.empty()) return got == PeerLinkRead::Closed ? Answer::Closed : Answer::Waiting;
    typed = bytes.substr(1);
    return bytes[0] == answerYes ? Answer::Yes : Answer::No;
}

// Two callers who ask each other at once both want the chat: the door of the higher node takes
// the other's request as its answer and chats on that link (the lower one's stays unanswered
// until then, and is passed over later, closed).
bool crossedRequest(std::uint8_t node, int& link) {
    if (session.nodeNumber <= node) return false;
    PeerMessage m;
    auto fromThere = [node](const PeerMessage& p) {
        NodeMessage request;
        return p.link != 0 && nodesParseMessage(p.text, request) &&
               request.kind == NodeMessageKind::Chat && request.node == node;
    };
    if (!peersTakeFirst(fromThere, m)) return false;
    if (!peerLinkWrite(m.link, std::string(1, answerYes))) {
        peerLinkClose(m.link);
        return false;
    }
    peerLinkClose(link);
    link = m.link;
    return true;
}

struct Busy {
    bool was = nodesBusy;
    Busy() { nodesBusy = true; }
    ~Busy() { nodesBusy = was; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

} // namespace

void nodesAnswerChat(const NodeMessage& request, int link) {
    Busy busy;
    std::string typed;
    if (readAnswer(link, typed) == Answer::Closed) { // the other caller gave up meanwhile
        peerLinkClose(link);
        return;
    }
    DoorFieldRedraw field = session.inputFieldRedraw;
    doorLeaveField();
    if (field == nullptr && crtWhereX() != 1) doorWriteLine();
    doorSetForeground(session.defaultForeground);
    doorWriteLine(request.name + " on node " + std::to_string(request.node) + " asks you to chat.");
    bool yes = doorAskYesNo("Chat now?", false);
    bool there = peerLinkWrite(link, std::string(1, yes ? answerYes : answerNo));
    if (yes && there) {
        Chat chat;
        chat.link = link;
        chat.node = request.node;
        chat.name = request.name;
        runChat(chat);
    } else {
        if (yes)
            doorWriteLine("The caller on node " + std::to_string(request.node) +
                          " is no longer waiting.");
        peerLinkClose(link);
    }
    doorOpenField(field);
    if (field != nullptr) field();
}

DoorChatResult doorChatWithNode(std::uint8_t node) {
    if (!nodesJoin()) return DoorChatResult::Gone;
    Busy busy;
    Chat chat;
    std::string id;
    if (!nodesFind(node, id, chat.name)) return DoorChatResult::Gone;
    chat.node = node;
    PeerSend sent = peersSendWithLink(id, nodesMessage(NodeMessageKind::Chat, {}), chat.link);
    if (sent == PeerSend::Gone) return DoorChatResult::Gone;
    if (sent == PeerSend::Full) return DoorChatResult::Busy;
    doorWriteLine("Asking " + whoText(node, chat.name) + ", to chat (ESC gives up)...");
    eventLog("chat asked of " + whoText(node, chat.name));
    std::uint32_t asked = machineMillisOfDay();
    for (;;) {
        DoorKey key;
        if (doorReadKeyWithin(keySliceMillis, key) && key.name == DoorKeyName::Character &&
            key.character == escape) {
            peerLinkClose(chat.link);
            return DoorChatResult::GaveUp;
        }
        if (crossedRequest(node, chat.link)) break;
        Answer answer = readAnswer(chat.link, chat.early);
        if (answer == Answer::Yes) break;
        if (answer != Answer::Waiting) {
            peerLinkClose(chat.link);
            if (answer == Answer::No) {
                doorWriteLine("The caller on node " + std::to_string(node) +
                              " does not want to chat now.");
                return DoorChatResult::Refused;
            }
            std::string again;
            return nodesFind(node, again, chat.name) ? DoorChatResult::Busy : DoorChatResult::Gone;
        }
        if (doorMillisSince(asked) >= answerWaitMillis) {
            peerLinkClose(chat.link);
            doorWriteLine("No answer from node " + std::to_string(node) + ".");
            return DoorChatResult::NoAnswer;
        }
    }
    runChat(chat);
    return DoorChatResult::Chatted;
}
