// A door's program entry: doorMain starts the kit's modules before the door's own code, so a door
// that never calls kitModulesInit starts as one that does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/doormain.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "tests/harness.h"

namespace {

struct Seen {
    std::string screen;
    std::string doorName;
    std::int16_t timeAdjust = -1;
};
Seen seen;

void lookAround() {
    seen.screen = screenText();
    seen.doorName = std::string(session.doorName.view());
    seen.timeAdjust = session.timeAdjust;
}

void doorWithoutInit() {
    lookAround();
    halt(0);
}

void doorWithItsOwnInit() {
    kitModulesInit(); // as doors written before doorMain started the modules do
    lookAround();
    halt(0);
}

int runDoorMain(void (*door)()) {
    constexpr std::string_view name = "mydoor";
    const DoorProgram program = {.name = name, .usage = "", .door = door, .statusName = "My Door"};
    std::vector<std::string> words = {"mydoor", "--console=none", "--clock=12:00:00",
                                      "--cd=" + startTestMachine().folder};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    session.timeAdjust = 7; // what a run before left in the record
    seen = {};
    int code =
        runAsProgram([&] { doorMain(static_cast<int>(words.size()), argv.data(), program); });
    doorProgram = nullptr;
    return code;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(DoorMain, StartsTheKitsModulesBeforeTheDoor) {
    for (auto door : {doorWithoutInit, doorWithItsOwnInit}) {
        SCOPED_TRACE(door == doorWithoutInit ? "the door does not call kitModulesInit"
                                             : "the door calls kitModulesInit itself");
        EXPECT_EQ(runDoorMain(door), 0);
        // The ANSI interpreter's start, once; the record emptied, named from the program record.
        EXPECT_EQ(count(seen.screen, " ANSI-BBS driver routines installed."), 1u) << seen.screen;
        EXPECT_EQ(seen.doorName, "My Door");
        EXPECT_EQ(seen.timeAdjust, 0);
    }
    // Once doorMain's door has ended, kitModulesInit starts the modules again.
    session.timeAdjust = 3;
    kitModulesInit();
    EXPECT_EQ(session.timeAdjust, 0);
}

} // namespace
