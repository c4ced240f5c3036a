// What the caller was typing into comes back after the kit has written over it: the line
// input's field after the sysop's chat and his help box, the yes/no question after a time
// warning. The caller's screen as an independent terminal emulator (pyte) draws it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kit/session/lineinput.h"
#include "kit/session/menus.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/pckeys.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t scanC = 46, scanH = 35;

class Redraw : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

// The caller's bytes as they come, gathered at the machine's idle waits.
struct Received {
    const SocketCaller& caller;
    std::string bytes;
    explicit Received(const SocketCaller& c) : caller(c) {}
    void gather() { bytes += readAvailable(caller.peer, 0); }
    std::string all() { return bytes += readAvailable(caller.peer, 50); }
};

// The rows of the caller's screen that hold anything, without their trailing blanks.
std::vector<std::string> shownRows(const std::string& bytes) {
    std::istringstream screen(emulatorScreen("cp437", bytes));
    std::vector<std::string> rows;
    for (std::string row; std::getline(screen, row) && row != "--";) {
        row.erase(row.find_last_not_of(' ') + 1);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void typeAName() {
    doorWrite("Name: ");
    PString<255> line("abc");
    doorLineInput(line, {.maxLength = 10, .foreground = 14, .background = 1});
    doorWriteLine("Got " + std::string(line.view()));
}

TEST_F(Redraw, TheLineInputsFieldAfterTheSysopsChatAndHelp) {
    struct Row {
        const char* name;
        std::vector<std::string> shown; // the caller's screen at the end
    } rows[] = {
        {"chat", {"Name: abc", "Chat mode enabled. ESC exits.", "hi", "abcd", "Got abcd"}},
        {"help", {"Name: abc", "Sysop using system, please stand-by....", "abcd", "Got abcd"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SocketCaller caller;
        startCallerSession(caller, "STATUS OFF\r\n");
        Received received(caller);
        bool chat = std::string(row.name) == "chat";
        std::vector<Step> steps;
        if (chat) {
            steps = {sysopKey(onScreen("Name: abc"), 0, scanC),
                     sysopKeys(onScreen("ESC exits."), "hi\x1b")};
        } else {
            steps = {sysopKey(onScreen("Name: abc"), 0, scanH),
                     sysopKey(onScreen("- Any key to continue -"), ' ', 57)};
        }
        // Once the sysop is done and the door waits for the caller again.
        steps.push_back(callerSends(
            [] { return !crtKeyPressed() && screenText().find("Any key") == std::string::npos; },
            caller, "d\r"));
        Script script(steps);
        machineSetIdleHook([&] {
            received.gather();
            if (script.next < script.steps.size() &&
                (!script.steps[script.next].cue || script.steps[script.next].cue())) {
                script.steps[script.next++].act();
                machineNoteActivity();
            }
        });
        EXPECT_EQ(runSession(typeAName), 0);
        machineSetIdleHook(nullptr);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(shownRows(received.all()), row.shown);
    }
}

TEST_F(Redraw, TheYesNoQuestionAfterATimeWarning) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS ON\r\n", 6);
    Received received(caller);
    Script script({callerSends(onScreen("(*** 5 minutes left ***)"), caller, "y")});
    machineSetIdleHook([&] {
        received.gather();
        if (script.next < script.steps.size() && script.steps[script.next].cue()) {
            script.steps[script.next++].act();
            machineNoteActivity();
        }
    });
    bool answer = false;
    EXPECT_EQ(runSession([&] {
                  sessionStartedSecondsAgo(59); // 5 minutes left a second from now
                  answer = doorAskYesNo("Leave a comment?", false);
              }),
              0);
    machineSetIdleHook(nullptr);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(answer);
    EXPECT_EQ(shownRows(received.all()),
              (std::vector<std::string>{"Leave a comment? (y/N)", "(*** 5 minutes left ***)",
                                        "Leave a comment? (y/N) Yes"}));
}

} // namespace
