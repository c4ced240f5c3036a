// A door names itself (credit line, help box title, status line) and redraws its screen around
// the sysop's chat and DOS shell through its hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/statsdoor.h"
#include "kit/session/chat.h"
#include "kit/session/doormain.h"
#include "kit/session/dosshell.h"
#include "kit/session/input.h"
#include "kit/session/startup.h"
#include "kit/session/watch.h"
#include "platform/machine.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t scanC = 46, scanH = 35;

std::vector<std::string> events;
void noteEvent(const char* what) {
    bool chatShown = screenText().find("Chat mode enabled.") != std::string::npos;
    events.push_back(std::string(what) + (chatShown ? " (chat shown)" : ""));
}
void beforeChat() {
    noteEvent("before chat");
}
void afterChat() {
    noteEvent(session.localForeground == session.defaultForeground ? "after chat, colours back"
                                                                   : "after chat");
}
void beforeShell() {
    noteEvent("before shell");
}
void afterShell() {
    noteEvent("after shell");
}

void bindHooks() {
    session.beforeChat = beforeChat;
    session.afterChat = afterChat;
    session.beforeShell = beforeShell;
    session.afterShell = afterShell;
}

TEST(DoorHooks, CalledAroundChatAndTheShell) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS OFF\r\n");
    events.clear();
    Script script({
        sysopKey(nullptr, 0, scanC),
        sysopKeys(onScreen("ESC exits."), "hi\x1b"),
        callerSends([] { return events.size() == 2; }, caller, "q"),
    });
    std::uint8_t key = 0;
    int code = runSession([&] {
        bindHooks();
        doorReadChar(key);
        events.push_back("the door reads its key");
        dropToDos();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(events,
              (std::vector<std::string>{"before chat", "after chat, colours back (chat shown)",
                                        "the door reads its key", "before shell (chat shown)",
                                        "after shell (chat shown)"}));
}

// Without hooks, chat and the shell run as they always did.
TEST(DoorHooks, NoneSetIsNoneCalled) {
    startLocalSession();
    events.clear();
    int code = runSession([] {
        crtPushKey(27, 1);
        forcedChat();
        dosShell();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(events.empty());
}

constexpr DoorProgram wall = {
    "wall",
    "",
    nullptr,
    "One-liner Wall 1.0 by A. Door Author",
    "One-liner Wall - sysop keys",
    "One-liner Wall",
};

// The door's own texts where the kit shows its name; the statistics door gives no help title
// or status name and keeps the kit's (its own tests check those texts byte for byte).
TEST(DoorName, CreditLineHelpTitleAndStatusLine) {
    SocketCaller caller;
    startCallerSession(caller, "");
    doorProgram = &wall;
    std::string box, statusRow;
    Script script({
        sysopKey(nullptr, 0, scanH),
        {onScreen("- Any key to continue -"),
         [&] {
             box = screenText();
             crtPushKey(' ', 57);
         }},
        callerSends(
            [&] { return !box.empty() && screenText().find("Any key") == std::string::npos; },
            caller, "q"),
    });
    int code = runSession([&] {
        std::uint8_t key;
        doorReadChar(key);
        statusRow = screenRow(25);
    });
    doorProgram = nullptr;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    std::string received = readAvailable(caller.peer, 50);
    EXPECT_NE(received.find("\x1b[40mOne-liner Wall 1.0 by A. Door Author\r\n\f"),
              std::string::npos);
    EXPECT_EQ(received.find("QuIBEx"), std::string::npos);
    EXPECT_EQ(received.find("Thx for Using"), std::string::npos);
    std::string line;
    for (int i = 0; i < 29; ++i)
        line += "─";
    for (const std::string& row :
         {"┌" + line + "┐", std::string("│ One-liner Wall - sysop keys │"), "└" + line + "┘"})
        EXPECT_NE(box.find(row + "   "), std::string::npos) << row << "\n" << box;
    EXPECT_EQ(statusRow.substr(28, 23), "One-liner Wall - Node 1") << statusRow;
    EXPECT_EQ(box.find("Quibex"), std::string::npos);
}

// A door's credit lines are its own, exactly as its program record gives them: nothing of the
// statistics door's, and nothing at all where the door gives none. The statistics door's record
// keeps its four lines.
TEST(DoorName, CreditLinesAreTheDoorsOwn) {
    struct Row {
        const char* name;
        const DoorProgram* program;
        std::string sent; // after the start's colours
    };
    constexpr DoorProgram none = {"wall", "", nullptr};
    constexpr DoorProgram two = {"wall", "", nullptr, "One-liner Wall 1.0\nby A. Door Author"};
    constexpr DoorProgram endsItsLine = {"wall", "", nullptr, "One-liner Wall 1.0\n"};
    constexpr DoorProgram blankAround = {"wall", "", nullptr, "\nOne-liner Wall 1.0\n\n"};
    const Row rows[] = {
        {"no credit given", &none, ""},
        {"no program record (a test's doorInit)", nullptr, ""},
        {"one line", &wall, "One-liner Wall 1.0 by A. Door Author\r\n"},
        {"two lines", &two, "One-liner Wall 1.0\r\nby A. Door Author\r\n"},
        {"a last line end is the last line's", &endsItsLine, "One-liner Wall 1.0\r\n"},
        {"empty lines where the door gives them", &blankAround, "\r\nOne-liner Wall 1.0\r\n\r\n"},
        {"the statistics door", &statsDoorProgram,
         "\r\nQuIBEx Statistic DoOR By MoK/QBX - a door kit for today's BBS hosts\r\n"
         "Thx for Using thiz!!.\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SocketCaller caller;
        startCallerSession(caller, "STATUS OFF\r\n");
        doorProgram = row.program;
        int code = runAsProgram([] {
            kitModulesInit();
            doorInit("QBXINF.CTL");
            halt(0);
        });
        doorProgram = nullptr;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(readAvailable(caller.peer, 50), "\x1b[0;37m\x1b[40m" + row.sent);
    }
}

// A name of three words: the session's fields join the last two ("QCALLER"), and so does the
// status line; the sysop's log and his list of running doors show it as the drop file wrote it.
TEST(CallerName, TheLogAndTheNodeListShowItAsTheDropFileWroteIt) {
    struct Row {
        std::string written; // DOOR.SYS line 10
        std::string first, last, shown;
    } rows[] = {
        {"Jane Q Caller", "JANE", "QCALLER", "Jane Q Caller"},
        {"John Doe", "JOHN", "DOE", "John Doe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        SocketCaller caller;
        TestMachine& m = startCallerSession(caller, "STATUS ON\r\n");
        std::string doorSys = doorSysFor(1);
        doorSys.replace(doorSys.find("John Doe"), 8, row.written);
        writeFile("DOOR.SYS", doorSys);
        MachineSettings settings = m.settings;
        settings.log = m.folder + "/sysop.log";
        machineStart(settings, {});
        std::string first, last, statusRow, listed;
        EXPECT_EQ(runSession([&] {
                      first = session.userFirstName.str();
                      last = session.userLastName.str();
                      doorPause(1500); // the status line drawn
                      statusRow = screenRow(25);
                      for (const auto& [name, value] : machineMonitorInfo())
                          if (name == "caller") listed = value;
                  }),
                  0);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(last, row.last);
        EXPECT_EQ(statusRow.rfind(row.first + " " + row.last, 0), 0u) << statusRow;
        EXPECT_EQ(listed, row.shown);
        EXPECT_NE(readFile(settings.log).find(", caller " + row.shown + ", "), std::string::npos)
            << readFile(settings.log);
    }
}

} // namespace
