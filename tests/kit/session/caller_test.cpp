// What the caller receives from the output routines, byte for byte, with either driver; and
// how the statistics door's session opens and closes on the caller's line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/comm/port.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/crt.h"
#include "tests/serial_fixtures.h"
#include "tests/statsdoor_fixtures.h"

namespace {

std::string doorSys(const std::string& port, const std::string& graphics = "GR") {
    std::string out;
    for (int i = 1; i <= 52; ++i) {
        std::string v = i == 1    ? port
                        : i == 5  ? "38400"
                        : i == 10 ? "John Doe"
                        : i == 19 ? "30"
                        : i == 20 ? graphics
                                  : "";
        out += v + "\r\n";
    }
    return out;
}

// Runs a remote session on COM1 (a socket caller), and for each step the bytes it sent.
struct Step {
    const char* name;
    std::function<void()> act;
    std::string caller; // what the caller receives
};

void runSteps(bool fossil, const std::string& extraConfig, const std::string& graphics,
              const std::vector<Step>& steps) {
    SocketCaller caller;
    startMachineWithLines({caller.comLine(), "", "", ""});
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n" +
                                std::string(fossil ? "" : "INTERNAL\r\n") + extraConfig);
    writeFile("DOOR.SYS", doorSys("COM1:", graphics));
    std::vector<std::string> got;
    runAsProgram([&] {
        kitModulesInit();
        doorInit("QBXINF.CTL");
        portFlushOutput();
        machineFlush();
        readAvailable(caller.peer, 20); // the start-up's own output
        for (const Step& step : steps) {
            step.act();
            portFlushOutput();
            machineFlush();
            got.push_back(readAvailable(caller.peer, 20));
        }
        halt(0);
    });
    ASSERT_EQ(got.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(got[i], steps[i].caller) << steps[i].name;
}

TEST(CallerOutput, ColoursCursorAndLineEndsByteForByte) {
    const std::string long254(254, 'x'), long255(255, 'y');
    const std::vector<Step> steps = {
        {"colour 7", [] { doorSetForeground(7); }, "\x1b[0;37m"},
        {"colour 14", [] { doorSetForeground(14); }, "\x1b[1;33m"},
        {"colour 8", [] { doorSetForeground(8); }, "\x1b[1;30m"},
        {"colour 12", [] { doorSetForeground(12); }, "\x1b[1;31m"},
        {"colour 1", [] { doorSetForeground(1); }, "\x1b[0;34m"},
        {"background 9 is 1", [] { doorSetBackground(9); }, "\x1b[44m"},
        {"background 8 is 0", [] { doorSetBackground(8); }, "\x1b[40m"},
        {"background 4", [] { doorSetBackground(4); }, "\x1b[41m"},
        {"goto", [] { doorGoto(40, 12); }, "\x1b[12;40f"},
        {"write", [] { doorWrite("a\ab\x1b[2J"); }, "a\ab\x1b[2J"},
        {"write line", [] { doorWriteLine("x"); }, "x\r\n"},
        {"254 keep the CR only", [&] { doorWriteLine(long254); }, long254 + "\r"},
        {"255 keep no line end", [&] { doorWriteLine(long255); }, long255},
        {"clear", [] { doorClearScreen(); }, "\f"},
        {"cache off: twice",
         [] {
             doorSetForeground(12);
             doorSetForeground(12);
         },
         "\x1b[1;31m\x1b[1;31m"},
        {"cache on: once",
         [] {
             session.foregroundCache = 1;
             doorSetForeground(3);
             doorSetForeground(12);
             doorSetForeground(12);
         },
         "\x1b[0;36m\x1b[1;31m"},
        {"cache on, a clear between: again",
         [] {
             doorSetForeground(12);
             doorClearScreen();
             doorSetForeground(12);
         },
         "\f\x1b[1;31m"},
    };
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        runSteps(fossil, "", "GR", steps);
    }
}

TEST(CallerOutput, WithoutAnsiOnlyTheCursorSequenceAndRawTextGo) {
    runSteps(false, "QUIET\r\n", "NG",
             {
                 {"colour", [] { doorSetForeground(4); }, ""},
                 {"background", [] { doorSetBackground(2); }, ""},
                 {"goto still sent", [] { doorGoto(1, 1); }, "\x1b[1;1f"},
                 {"text unchanged, bells kept for the caller", [] { doorWrite("\x1b[31m\a!"); },
                  "\x1b[31m\a!"},
             });
}

// The statistics door's whole session as its caller receives it.
struct CallerRun {
    int code = -1;
    std::string received;
    bool sawDeinit = false; // the exit routine's line, before it gives the screen back
};

CallerRun runDoor(bool fossil, const std::string& config, const std::string& dropName,
                  const std::string& dropBytes) {
    CallerRun run;
    SocketCaller caller;
    startMachineWithLines({caller.comLine(), "", "", ""});
    writeFile("QBXINF.CTL", config + (fossil ? "" : "INTERNAL\r\n"));
    writeFile(dropName, dropBytes);
    writeFile("Door.sys", doorSys("COM1:"));
    bool pressed = false;
    machineSetIdleHook([&] {
        run.received += readAvailable(caller.peer, 0);
        if (!pressed && run.received.find("continue.") != std::string::npos) {
            pressed = true;
            caller.send("x");
        }
    });
    // Closing the port is machine points: look at the screen there, once the key has gone.
    int hook = machineAddPointHook([&] {
        if (pressed && !run.sawDeinit)
            run.sawDeinit = screenText().find("De-initializing fossil.") != std::string::npos;
    });
    run.code = runStatsDoor();
    machineRemovePointHook(hook);
    machineSetIdleHook(nullptr);
    run.received += readAvailable(caller.peer, 50);
    return run;
}

TEST(CallerSession, OpensWithColoursAndCreditsAndEndsWithThePrompt) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        CallerRun run =
            runDoor(fossil, "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n", "DOOR.SYS", doorSys("COM1:"));
        EXPECT_EQ(run.code, 0);
        const std::string head = "\x1b[0;37m\x1b[40m\r\n";
        ASSERT_GE(run.received.size(), head.size());
        EXPECT_EQ(run.received.substr(0, head.size()), head);
        std::size_t credits = run.received.find("\r\nThx for Using thiz!!.\r\n\r\n\f");
        EXPECT_NE(credits, std::string::npos);
        const std::string tail =
            "\x1b[16;33f???\x1b[20;27f\x1b[37mPress any key to continue.\x1b[0m";
        ASSERT_GE(run.received.size(), tail.size());
        EXPECT_EQ(run.received.substr(run.received.size() - tail.size()), tail);
        // Between the form feed and the values: the 38 frame strings, 19 of them with a line end.
        std::string frame = run.received.substr(credits, run.received.find("\x1b[4;34f") - credits);
        std::size_t lineEnds = 0;
        for (std::size_t at = frame.find("\r\n", 3); at != std::string::npos;
             at = frame.find("\r\n", at + 2))
            ++lineEnds;
        EXPECT_EQ(lineEnds, 19u + 1u) << "the credits' last line end, then the frame's";
        // Values at their places, in order.
        std::size_t at = 0;
        for (const char* go :
             {"\x1b[4;34f", "\x1b[6;33f", "\x1b[7;33f", "\x1b[8;33f", "\x1b[9;33f30", "\x1b[10;33f",
              "\x1b[11;33f", "\x1b[12;33f", "\x1b[13;33f", "\x1b[14;33f", "\x1b[15;33f"}) {
            std::size_t found = run.received.find(go, at);
            EXPECT_NE(found, std::string::npos) << go + 1;
            if (found != std::string::npos) at = found;
        }
        EXPECT_TRUE(run.sawDeinit);
    }
}

TEST(CallerSession, APcboard12CallerWithoutAPortIsOnCom1) {
    // PCBOARD.SYS of PCBoard 12: 2400 bps, JOHN DOE, ANSI; it has no port field.
    std::string record(128, ' ');
    record.replace(10, 2, "24");
    record.replace(14, 8, "JOHN DOE");
    record[57] = '1';
    record.replace(72, 12, std::string(12, '\0'));
    CallerRun run = runDoor(false, "BBSTYPE PCB12\r\nSTATUS OFF\r\n", "PCBOARD.SYS", record);
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.received.find("Press any key to continue."), std::string::npos);
    EXPECT_EQ(session.comPort, 0) << "the drop file's own value is kept";
}

} // namespace
