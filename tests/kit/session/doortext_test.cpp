// The door text device: what a door writes to doorText reaches the caller and the local screen a
// character at a time, at the end of every write, without counting for the page pause; its input
// side reads a line from the local keyboard only, echoed on the local console only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/session/doortext.h"
#include "platform/cpu.h"
#include "tests/session_fixtures.h"

namespace {

// What the caller has been sent so far (the start-up's own text), read and dropped.
void drainCaller(const SocketCaller& caller) {
    collect(caller.peer, std::size_t{1} << 20, 20);
}

std::vector<std::uint8_t> transmitted; // the character of every FOSSIL transmit call
InterruptHandler fossilHandler = nullptr;
void countTransmits(Registers& r) {
    if (r.ah() == 0x01) transmitted.push_back(r.al());
    fossilHandler(r);
}

TEST(DoorText, FortyTwoAndALineEndAreFourSendsAtOnce) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS OFF\r\n");
    std::string afterNumber, afterLineEnd;
    std::uint16_t lineCount = 0;
    std::string localText;
    int localY = 0;
    int code = runSession([&] {
        drainCaller(caller);
        transmitted.clear();
        fossilHandler = getIntVec(0x14);
        setIntVec(0x14, countTransmits);
        session.doorText << 42;
        afterNumber = collect(caller.peer, 2);
        session.doorText << doorEndl;
        afterLineEnd = collect(caller.peer, 2);
        lineCount = session.lineCount;
        localText = localRow(1).substr(0, 3);
        localY = crtWhereY();
        setIntVec(0x14, fossilHandler);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(afterNumber, "42") << "a write reaches the caller when it ends";
    EXPECT_EQ(afterLineEnd, "\r\n");
    EXPECT_EQ(transmitted, (std::vector<std::uint8_t>{'4', '2', '\r', '\n'}));
    EXPECT_EQ(lineCount, 1) << "not counted for the page pause";
    EXPECT_EQ(localText, "42 ") << "the local screen shows the same";
    EXPECT_EQ(localY, 2);
}

TEST(DoorText, LineEndsDoNotCountForThePagePause) {
    SocketCaller caller;
    startCallerSession(caller, "STATUS OFF\r\n");
    int code = runSession([&] {
        session.moreEnabled = 1;
        for (int i = 1; i <= 50; ++i)
            session.doorText << "line " << i << doorEndl;
        doorTextWriteLine(session.doorText, "the end");
    });
    EXPECT_EQ(code, 0);
    std::string received = readAvailable(caller.peer, 50);
    EXPECT_EQ(received.find("<More>"), std::string::npos);
    EXPECT_NE(received.find("line 49\r\nline 50\r\nthe end\r\n"), std::string::npos);
}

TEST(DoorText, FormattedWrites) {
    struct Row {
        std::function<void(DoorTextFile&)> write;
        std::string sent;
    };
    const std::vector<Row> rows = {
        {[](DoorTextFile& f) { f << "Calls: " << 42 << doorEndl; }, "Calls: 42\r\n"},
        {[](DoorTextFile& f) { f << -7 << ' ' << 65535u; }, "-7 65535"},
        {[](DoorTextFile& f) { f << static_cast<long long>(-2147483649LL); }, "-2147483649"},
        {[](DoorTextFile& f) { f << std::string(300, 'x'); }, std::string(300, 'x')},
        {[](DoorTextFile& f) { doorTextWrite(f, "\x1b[1;33m"); }, "\x1b[1;33m"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sent);
        SocketCaller caller;
        startCallerSession(caller, "STATUS OFF\r\n");
        std::string got;
        runSession([&] {
            drainCaller(caller);
            r.write(session.doorText);
            got = collect(caller.peer, r.sent.size());
        });
        EXPECT_EQ(got, r.sent);
    }
}

// The input side, one transfer at a time: what the buffer delivers for the keys typed.
TEST(DoorText, InputSideDeliversTheLocalLine) {
    struct Row {
        const char* name;
        std::string keys;
        std::vector<std::string> transfers; // what each transfer delivers
        std::string echoed;                 // the local row afterwards
    };
    const Row rows[] = {
        {"line", "abc\r", {"abc\r", ""}, "abc"},
        {"backspace", "ab\b\r", {"a\r", ""}, "a"},
        {"backspace first", "\bz\r", {"z\r", ""}, "z"},
        {"two backspaces", "abc\b\bd\r", {"ad\r", ""}, "ad"},
        {"127 characters",
         std::string(130, 'x') + "\r",
         {std::string(127, 'x'), "xxx\r", ""},
         std::string(80, 'x')},
        {"exactly 126 and Enter",
         std::string(126, 'y') + "\r",
         {std::string(126, 'y') + "\r", ""},
         std::string(80, 'y')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SocketCaller caller;
        startCallerSession(caller, "STATUS OFF\r\n");
        std::vector<std::string> got;
        std::string echoed, callerGot;
        std::uint8_t lastKey = 0;
        int code = runSession([&] {
            drainCaller(caller);
            caller.send("caller"); // never read by the device
            DoorTextFile input;
            assignDoorText(input);
            doorTextReset(input);
            for (char c : r.keys)
                crtPushKey(static_cast<std::uint8_t>(c), 0);
            for (std::size_t i = 0; i < r.transfers.size(); ++i) {
                input.transfer(input);
                got.emplace_back(input.buffer, input.end);
                if (i == 0) lastKey = session.deviceLastKey;
            }
            echoed = localRow(1);
            while (!echoed.empty() && echoed.back() == ' ')
                echoed.pop_back();
            callerGot = collect(caller.peer, std::size_t{1} << 20, 20);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, r.transfers);
        EXPECT_EQ(echoed, r.echoed);
        EXPECT_EQ(callerGot, "") << "the echo is local only";
        EXPECT_EQ(session.deviceLastKey, 32) << "a finished line starts the next one afresh";
        EXPECT_EQ(lastKey, r.keys.size() > 127 ? 'x' : 13);
    }
}

TEST(DoorText, ReadLineOverTheDevice) {
    startLocalSession();
    std::vector<std::string> lines;
    runSession([&] {
        DoorTextFile input;
        assignDoorText(input);
        doorTextReset(input);
        for (char c : "first\r" + std::string(200, 'L') + "\rab\bc\r")
            crtPushKey(static_cast<std::uint8_t>(c), 0);
        for (int i = 0; i < 3; ++i) {
            PString<255> line;
            doorTextReadLine(input, line);
            lines.push_back(line.str());
        }
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(200, 'L'), "ac"}));
}

TEST(DoorText, DeviceOperations) {
    DoorTextFile f;
    f.handle = 7;
    f.name = "X";
    assignDoorText(f);
    EXPECT_EQ(f.handle, 0xFFFF);
    EXPECT_EQ(f.mode, DoorTextMode::Closed);
    EXPECT_EQ(f.bufferSize, 128);
    EXPECT_TRUE(f.name.empty());
    EXPECT_EQ(f.open, doorTextOpen);
    EXPECT_EQ(f.close, doorTextNothing);
    doorTextReset(f);
    EXPECT_EQ(f.transfer, doorTextInput);
    EXPECT_EQ(f.flush, doorTextNothing);
    doorTextRewrite(f);
    EXPECT_EQ(f.mode, DoorTextMode::Output);
    EXPECT_EQ(f.transfer, doorTextOutput);
    EXPECT_EQ(f.flush, doorTextOutput);
}

} // namespace
