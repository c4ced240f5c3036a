// meeting: a meeting hall for the callers of many nodes, a small door written on the door kit.
//
// Every node of the BBS runs the door in one door folder. A caller in the hall sees who else is
// in it (and what each is doing), sends a line to one node or to everyone, asks another caller to
// chat, and writes on the wall, which every caller of the hall reads. The visits and the wall are
// kept in MEETING.DB, an SQLite database in the door folder that every node reads and writes.
//
// Who is in the hall comes from the kit (doorNodesInDoor): each door is known to the others from
// its first doorSetActivity, and a door that ends, however it ends, is in no list. Lines and chat
// requests from the other nodes are shown while the door waits for a key, the menu drawn again
// after them; the kit watches the carrier, the caller's time and the sysop's keys meanwhile.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kit/doorkit.h>

namespace {

constexpr std::string_view storeName = ".\\MEETING.DB";
constexpr std::size_t wallShown = 4;
constexpr std::size_t nodesShown = 8;
// Text beside the menu (which stands from column 52) is cut to this.
constexpr std::size_t textWidth = 49;

sqlite3* store = nullptr;
sqlite3_int64 visits = 0;

std::string callerName() {
    std::string name = session.userFirstName.str();
    if (!session.userLastName.empty()) name += ' ' + session.userLastName.str();
    return name;
}

std::string cut(std::string text) {
    if (text.size() > textWidth) text.resize(textWidth);
    return text;
}

// One statement with text parameters, stepped to its end; SQLITE_DONE when it ran.
int run(sqlite3* db, const char* sql, const std::vector<std::string>& values) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    for (std::size_t i = 0; result == SQLITE_OK && i < values.size(); ++i)
        result = sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(), -1,
                                   SQLITE_TRANSIENT);
    if (result == SQLITE_OK) result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return result;
}

void openStore() {
    dosFailOn(doorStoreOpen(storeName, store));
    doorStoreFailOn(
        store, doorStoreTransaction(store, [](sqlite3* db) {
            int result = run(db,
                             "CREATE TABLE IF NOT EXISTS visitors (name TEXT PRIMARY KEY, "
                             "visits INTEGER NOT NULL)",
                             {});
            if (result != SQLITE_DONE) return result;
            return run(
                db,
                "CREATE TABLE IF NOT EXISTS wall (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                "said TEXT NOT NULL)",
                {});
        }));
}

// The caller's visits, one more: read and written in one transaction, so that two nodes of one
// caller never count one visit.
void countVisit() {
    doorStoreFailOn(
        store, doorStoreTransaction(store, [](sqlite3* db) {
            int result = run(db, "INSERT OR IGNORE INTO visitors VALUES (?1, 0)", {callerName()});
            if (result == SQLITE_DONE)
                result = run(db, "UPDATE visitors SET visits = visits + 1 WHERE name = ?1",
                             {callerName()});
            if (result != SQLITE_DONE) return result;
            sqlite3_stmt* read = nullptr;
            result = sqlite3_prepare_v2(db, "SELECT visits FROM visitors WHERE name = ?1", -1,
                                        &read, nullptr);
            if (result == SQLITE_OK)
                result = sqlite3_bind_text(read, 1, callerName().c_str(), -1, SQLITE_TRANSIENT);
            if (result == SQLITE_OK && (result = sqlite3_step(read)) == SQLITE_ROW)
                visits = sqlite3_column_int64(read, 0);
            sqlite3_finalize(read);
            return result == SQLITE_ROW ? SQLITE_OK : result;
        }));
}

// The newest lines of the wall, oldest first.
std::vector<std::string> readWall() {
    std::vector<std::string> lines;
    sqlite3_stmt* read = nullptr;
    int result = sqlite3_prepare_v2(
        store, "SELECT name, said FROM (SELECT * FROM wall ORDER BY id DESC LIMIT ?1) ORDER BY id",
        -1, &read, nullptr);
    if (result == SQLITE_OK) result = sqlite3_bind_int(read, 1, static_cast<int>(wallShown));
    while (result == SQLITE_OK && (result = sqlite3_step(read)) == SQLITE_ROW) {
        auto text = [&](int column) {
            const unsigned char* t = sqlite3_column_text(read, column);
            return std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "");
        };
        lines.push_back(text(0) + ": " + text(1));
        result = SQLITE_OK;
    }
    sqlite3_finalize(read);
    doorStoreFailOn(store, result);
    return lines;
}

void writeOnWall(const std::string& said) {
    doorStoreFailOn(
        store, doorStoreTransaction(store, [&](sqlite3* db) {
            return run(db, "INSERT INTO wall (name, said) VALUES (?1, ?2)", {callerName(), said});
        }));
}

std::string minutes(std::uint32_t seconds) {
    std::uint32_t m = seconds / 60;
    return std::to_string(m) + (m == 1 ? " minute" : " minutes");
}

// The hall: who is in it, the wall, and the caller's visits.
void drawHall() {
    doorClearScreen();
    doorPrint("`bright white`The meeting hall of `yellow`{}\n", session.bbsName.view());
    doorPrint("`cyan`Your visit number {}.\n\n", visits);
    doorPrint("`bright green`In the hall now:\n");
    std::vector<DoorNode> nodes = doorNodesInDoor();
    for (std::size_t i = 0; i < nodes.size() && i < nodesShown; ++i) {
        const DoorNode& n = nodes[i];
        doorPrint("`yellow`{:>3} `bright white`{}`grey`\n", n.node,
                  cut(n.name + (n.thisNode ? " (you)" : "")));
        doorPrint("    `grey`{}\n", cut(n.activity + ", " + minutes(n.secondsInDoor) + " here"));
    }
    doorPrint("\n`bright green`On the wall:\n");
    for (const std::string& line : readWall())
        doorPrint("`grey`{}\n", cut(line));
    doorPrint("`default`");
}

// A node number typed by the caller; 0 for none.
std::uint8_t askNode() {
    doorPrint("`default`\nWhich node? ");
    PString<255> typed;
    if (!doorLineInput(typed, {.maxLength = 3, .allowed = "0123456789"}) || typed.empty()) return 0;
    std::int32_t node = dosVal(typed.view());
    return node >= 1 && node <= 255 ? static_cast<std::uint8_t>(node) : 0;
}

// A line typed by the caller; empty for none.
std::string askLine(std::string_view prompt) {
    doorPrint("`bright green`{}", prompt);
    PString<255> said;
    if (!doorLineInput(said, {.maxLength = 60, .foreground = 15, .background = 1})) return {};
    return said.str();
}

// After each choice the caller reads its outcome before the hall is drawn again.
void pauseForKey() {
    doorPrint("`default`Press any key.");
    doorReadKey();
}

void sayToNode() {
    doorSetActivity("writing a line to a node");
    std::uint8_t node = askNode();
    if (node == 0) return;
    std::string said = askLine("Your line: ");
    if (said.empty()) return;
    if (doorSendToNode(node, said))
        doorPrint("`cyan`Sent to node {}.\n", node);
    else
        doorPrint("`cyan`Nobody in the hall on node {}.\n", node);
    pauseForKey();
}

void sayToAll() {
    doorSetActivity("writing a line to everyone");
    std::string said = askLine("Your line: ");
    if (said.empty()) return;
    int heard = doorSendToAll(said);
    doorPrint("`cyan`{} heard it.\n",
              heard == 1 ? std::string("1 caller") : std::to_string(heard) + " callers");
    pauseForKey();
}

void chat() {
    std::uint8_t node = askNode();
    if (node == 0) return;
    doorSetActivity("chatting");
    switch (doorChatWithNode(node)) {
    case DoorChatResult::Gone: doorPrint("`cyan`Nobody in the hall on node {}.\n", node); break;
    case DoorChatResult::Busy: doorPrint("`cyan`Node {} cannot chat just now.\n", node); break;
    default: break; // the kit told the caller how it went
    }
    pauseForKey();
}

void wall() {
    doorSetActivity("writing on the wall");
    std::string said = askLine("On the wall: ");
    if (said.empty()) return;
    writeOnWall(said);
    doorLog("wrote on the wall");
    doorSendToAll("I wrote on the wall.");
}

constexpr std::array<std::string_view, 6> menuItems = {"Look around",       "Line to a node",
                                                       "Line to everyone",  "Chat with a node",
                                                       "Write on the wall", "Quit"};
enum MenuItem { LookItem, NodeItem, AllItem, ChatItem, WallItem, QuitItem };

void meetingDoor() {
    doorInit("MEETING.CTL"); // configuration, command line, drop file, the caller's line
    openStore();
    countVisit();
    // From here on the other nodes know this one. After a chat an ANSI caller's hall is drawn
    // again (the menu's window then over it); a plain caller's chat stays on his screen.
    doorSetActivity("coming in");
    doorSendToAll("I have come into the hall.");
    if (session.ansiMode == 1) session.afterChat = drawHall;
    for (;;) {
        doorSetActivity("looking around");
        drawHall();
        DoorPickList menu{.title = "The hall", .items = menuItems, .left = 52, .top = 3};
        int picked = doorPickList(menu); // -1: ESC
        if (picked < 0 || picked == QuitItem) break;
        if (picked == NodeItem) sayToNode();
        if (picked == AllItem) sayToAll();
        if (picked == ChatItem) chat();
        if (picked == WallItem) wall();
    }
    doorSendToAll("I have left the hall.");
    doorStoreClose(store);
    doorPrint("`default`\nBack to the BBS.\n");
}

constexpr DoorProgram program = {
    .name = "meeting",
    .usage = "The door's own command line (after the machine's settings):\n"
             "  /Nnumber    node number\n"
             "  /Pdir       the node's drop-file folder\n"
             "MEETING.CTL is read from the current directory, the door folder, where the door\n"
             "keeps MEETING.DB for every node and where the nodes meet.\n",
    .door = meetingDoor,
    .credit = "The Meeting Hall - an example door of the door kit",
    .helpTitle = "The Meeting Hall: the sysop's hot-keys",
    .statusName = "Meeting Hall",
    .version = "1.0",
};

} // namespace

int main(int argc, char** argv) {
    return doorMain(argc, argv, program);
}
