// Start-up, the key wait, the time limit and the sysop's keys of a local session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/board.h"
#include "platform/crt.h"
#include "platform/speaker.h"
#include "platform/video.h"
#include "tests/statsdoor_fixtures.h"

namespace {

// Every distinct screen the sysop could have seen while the program waited.
struct ScreenLog {
    std::vector<std::string> screens;
    std::vector<std::uint8_t> lastCells;
    void take() {
        // Most waits change nothing: compare the cells before making text of them.
        const std::uint8_t* cells = videoSegmentMemory(videoActiveSegment());
        std::vector<std::uint8_t> now(cells, cells + 80 * 50 * 2);
        if (!screens.empty() && now == lastCells) return;
        lastCells = std::move(now);
        std::string s = screenText();
        if (screens.empty() || screens.back() != s) screens.push_back(s);
    }
    bool saw(const std::string& text) const {
        for (const auto& s : screens)
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    // The first screen holding `text`, or empty.
    std::string first(const std::string& text) const {
        for (const auto& s : screens)
            if (s.find(text) != std::string::npos) return s;
        return {};
    }
};

const std::string doorSys = [] {
    std::string s;
    for (int i = 1; i <= 52; ++i) {
        std::string v = i == 1    ? "COM0:"
                        : i == 10 ? "John Doe"
                        : i == 19 ? "30"
                        : i == 20 ? "GR"
                                  : "";
        s += v + "\r\n";
    }
    return s;
}();

// The screen as the exit chain finds it: the kit's exit routine clears it right after.
std::string endScreen;
ExitProc chainedExit = nullptr;
void keepEndScreen() {
    endScreen = screenText();
    exitProc = chainedExit;
}
// The statistics door with a look at the screen when it ends.
void doorKeepingEndScreen() {
    endScreen.clear();
    kitModulesInit();
    doorInit("QBXINF.CTL");
    chainedExit = exitProc;
    exitProc = keepEndScreen;
    doorClearScreen();
    showStatistics();
    pressAnyKey();
    halt(0);
}

// Keys to press, each once the screen shows its cue (empty cue: at the first wait).
struct Press {
    std::string cue;
    std::uint8_t ascii, scan;
};

int runDoor(const std::vector<std::string>& words, const std::string& config,
            std::vector<Press> presses, ScreenLog& log, const std::string& clock = "12:00:00",
            bool withDoorSys = true) {
    startTestMachine(words, clock);
    if (!config.empty()) writeFile("QBXINF.CTL", config);
    if (withDoorSys) writeFile("DOOR.SYS", doorSys);
    std::size_t next = 0;
    machineSetIdleHook([&] {
        log.take();
        if (next < presses.size() &&
            (presses[next].cue.empty() ||
             log.screens.back().find(presses[next].cue) != std::string::npos)) {
            crtPushKey(presses[next].ascii, presses[next].scan);
            ++next;
        }
    });
    int code = runAsProgram(doorKeepingEndScreen);
    machineSetIdleHook(nullptr);
    log.take();
    if (!endScreen.empty()) log.screens.push_back(endScreen);
    return code;
}

TEST(StartUp, InformationWindowCreditsThenTheScreen) {
    ScreenLog log;
    ASSERT_EQ(runDoor({}, "BBSTYPE DOORSYS\r\n", {{"Press any key", 13, 28}}, log), 0);
    std::string info = log.first("Current System Information");
    ASSERT_FALSE(info.empty()) << "the information window was never shown";
    EXPECT_NE(info.find("Opening \"DOOR.SYS\"."), std::string::npos);
    EXPECT_NE(info.find("   Baud rate: 0"), std::string::npos);
    EXPECT_NE(info.find("       Local: TRUE"), std::string::npos);
    EXPECT_NE(info.find("        User: JOHN DOE"), std::string::npos);
    EXPECT_NE(info.find("Software....: DOORSYS"), std::string::npos);
    EXPECT_NE(info.find("Drop file...: DOOR.SYS"), std::string::npos);
    // The statistics screen comes after a clear: no start-up text is left on it.
    std::string last = log.first("Press any key");
    EXPECT_EQ(last.find("Current System Information"), std::string::npos);
    EXPECT_EQ(last.find("Thx for Using"), std::string::npos);
}

TEST(StartUp, CreditLinesAreTheLastThingStartUpShows) {
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
    writeFile("DOOR.SYS", doorSys);
    std::string afterInit;
    constexpr DoorProgram door = {"door", "", nullptr, "A Door 1.0\nThx for Using thiz!!."};
    doorProgram = &door;
    EXPECT_EQ(runAsProgram([&] {
                  kitModulesInit();
                  doorInit("QBXINF.CTL");
                  afterInit = screenText();
                  halt(0);
              }),
              0);
    doorProgram = nullptr;
    auto info = afterInit.find("Current System Information");
    auto credit = afterInit.find("Thx for Using thiz!!.");
    ASSERT_NE(credit, std::string::npos);
    EXPECT_LT(info, credit);
}

TEST(StartUp, HelpRequestShowsTheBoxAndEndsOnTheFirstKey) {
    for (std::string word : {"?", "/?"}) {
        SCOPED_TRACE(word);
        ScreenLog log;
        ASSERT_EQ(
            runDoor({word}, "BBSTYPE DOORSYS\r\n", {{"- Any key to continue -", 'x', 45}}, log), 0);
        std::string box = log.first("- Any key to continue -");
        EXPECT_NE(box.find("│ Quibex inc Hot-Key Help Info │"), std::string::npos);
        EXPECT_NE(box.find("UP-ARR: Time limit + 2"), std::string::npos);
        EXPECT_NE(box.find("DN-ARR: Time limit - 2"), std::string::npos);
        auto c = box.find("ALT-C:  Forced Chat"), d = box.find("ALT-D:  Drop To Dos"),
             h = box.find("ALT-H:  Help"), i = box.find("ALT-I:  System Info");
        ASSERT_NE(c, std::string::npos);
        EXPECT_LT(c, d);
        EXPECT_LT(d, h);
        EXPECT_LT(h, i);
        EXPECT_FALSE(log.saw("Opening \"DOOR.SYS\"")) << "no drop file is read";
    }
}

TEST(StartUp, NearHelpWordsAreNotHelp) {
    for (std::string word : {"-?", "??"}) {
        ScreenLog log;
        ASSERT_EQ(runDoor({word}, "BBSTYPE DOORSYS\r\n", {{"Press any key", 13, 28}}, log), 0);
        EXPECT_FALSE(log.saw("Hot-Key Help Info")) << word;
    }
}

struct StartError {
    std::string name;
    std::string config; // empty: no configuration file
    bool doorSys;
    std::string message;
    int code;
};

TEST(StartUp, ErrorsShowTheirMessageWithBellsAndPause) {
    const StartError cases[] = {
        {"missing configuration", "", true, "ERROR: Configuration file, QBXINF.CTL, is missing!",
         1},
        {"invalid BBSTYPE", "BBSTYPE FIDO\r\n", true, "ERROR: Invalid parameter", 0},
        {"invalid STATUS", "STATUS MAYBE\r\n", true, "ERROR: Invalid parameter", 0},
        {"missing drop file", "BBSTYPE DOORSYS\r\n", false, "ERROR: Cannot load DOOR.SYS", 0},
    };
    for (const StartError& e : cases) {
        SCOPED_TRACE(e.name);
        ScreenLog log;
        std::uint32_t before = 12 * 3600 * 1000u;
        EXPECT_EQ(runDoor({}, e.config, {}, log, "12:00:00", e.doorSys), e.code);
        EXPECT_TRUE(log.saw(e.message));
        EXPECT_EQ(speakerBellCount(), 4u);
        EXPECT_GE(machineMillisOfDay() - before, 2000u) << "the 2-second pause";
        EXPECT_FALSE(log.saw("Press any key"));
    }
}

TEST(KeyWait, ArrowsChangeTheTimeAndNeverReachTheDoor) {
    ScreenLog log;
    // Three Up arrows give 6 minutes; the status row then shows 35 minutes for 30, then a Down
    // arrow takes two. The key that ends the door is the caller's first one to reach it.
    ASSERT_EQ(
        runDoor(
            {}, "BBSTYPE DOORSYS\r\n",
            {{"Press any key", 0, 72}, {"", 0, 72}, {"", 0, 72}, {"35:", 0, 80}, {"33:", 'q', 16}},
            log),
        0);
    EXPECT_TRUE(log.saw("35:5"));
    EXPECT_TRUE(log.saw("33:5"));
    EXPECT_EQ(session.timeAdjust, 4);
}

TEST(TimeLimit, EndsTheSessionOnTheVirtualClock) {
    struct Case {
        std::string clock;
        std::string config;
        std::uint32_t endAfterMs; // at least this long after the start
    };
    const Case cases[] = {
        {"12:00:00", "BBSTYPE DOORSYS\r\nMAXTIME 2\r\n", 2 * 60 * 1000},
        {"23:59:30", "BBSTYPE DOORSYS\r\nMAXTIME 1\r\n", 60 * 1000}, // across midnight
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        ScreenLog log;
        ASSERT_EQ(runDoor({}, c.config, {}, log, c.clock), 0);
        EXPECT_TRUE(log.saw("(*** Time limit exceeded ***)"));
        std::uint32_t start = static_cast<std::uint32_t>(std::stoi(c.clock.substr(0, 2)) * 3600 +
                                                         std::stoi(c.clock.substr(3, 2)) * 60 +
                                                         std::stoi(c.clock.substr(6, 2))) *
                              1000u;
        std::uint32_t elapsed = (machineMillisOfDay() + 86400000u - start) % 86400000u;
        EXPECT_GE(elapsed, c.endAfterMs);
        EXPECT_LT(elapsed, c.endAfterMs + 5000);
    }
}

TEST(TimeLimit, StatusOffMeansNoLimit) {
    ScreenLog log;
    // With the status line off the door outlives its minute; the sysop's key ends it.
    startTestMachine({}, "12:00:00");
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\nMAXTIME 1\r\nSTATUS OFF\r\n");
    writeFile("DOOR.SYS", doorSys);
    machineSetIdleHook([&] {
        if (machineMillisOfDay() > (12 * 3600 + 3 * 60) * 1000u) crtPushKey(13, 28);
    });
    EXPECT_EQ(runStatsDoor(), 0);
    machineSetIdleHook(nullptr);
    EXPECT_GT(machineMillisOfDay(), (12 * 3600 + 3 * 60) * 1000u);
}

TEST(SessionClock, ElapsedTimeTable) {
    struct Row {
        int now[3], start[3];
        std::uint16_t h, m, s;
    };
    const Row rows[] = {
        {{12, 0, 0}, {12, 0, 0}, 0, 0, 0},
        {{12, 2, 5}, {12, 0, 0}, 0, 2, 5},
        {{0, 10, 0}, {23, 50, 0}, 0, 20, 0}, // past midnight
        {{13, 30, 15}, {12, 0, 0}, 1, 30, 15},
        {{12, 5, 0}, {12, 10, 0}, 0, 0, 0}, // clock set back within the hour
        {{11, 0, 0}, {12, 0, 0}, 23, 0, 0}, // an hour earlier counts as midnight
    };
    for (const Row& r : rows) {
        std::uint16_t h, m, s;
        elapsedTime(r.now[0], r.now[1], r.now[2], r.start[0], r.start[1], r.start[2], h, m, s);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(m, r.m);
        EXPECT_EQ(s, r.s);
    }
}

} // namespace

namespace {
TEST(StartUp, DropPathMayBeAHostFolderInAnyCase) {
    for (std::string tail : {"/node1/", "/NODE1"}) {
        SCOPED_TRACE(tail);
        TestMachine& m = startTestMachine();
        ASSERT_EQ(system(("mkdir -p '" + m.folder + "/Node1'").c_str()), 0);
        writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
        writeFile("Node1/door.sys", doorSys);
        m.settings.driveC = "/"; // as on a host: a rooted name is the host's own path
        machineStart(m.settings, {"/P" + m.folder + tail});
        std::string first;
        runAsProgram([&] {
            kitModulesInit();
            doorInit("QBXINF.CTL");
            first = session.userFirstName.str();
            halt(0);
        });
        EXPECT_EQ(first, "JOHN");
    }
}
} // namespace
