// A FILES.BBS list shown to a caller on a real line, his screen drawn by an independent terminal
// emulator (pyte): the columns of a file's line, the description wrapped and continued, headings;
// the pages, answered at each prompt as a caller would; a key that stops; a hang-up.
#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/filelist.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "tests/caller_port.h"
#include "tests/serial_fixtures.h"

namespace {

constexpr std::string_view prompt = "Continue,Stop,Non-stop ? ";

// Overlapping matches count too, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa".
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A caller on COM1 whose screen is `rows` long, who answers the n-th pause with keys[n - 1]
// (and after his last answer, if `hangsUp`, closes the line).
struct ListCaller {
    SocketCaller caller;
    TestMachine* machine = nullptr;
    // Raw bytes from the line, escape sequences included, kept from the start of the session; the
    // hook counts prompts over the whole of it, so nothing may be trimmed from it.
    std::string received;
    std::vector<std::string> keys;
    // Doubles as the number of keys sent and the index of the next one.
    std::size_t answered = 0;
    bool hangsUp = false;

    ListCaller(bool ansi, std::uint8_t rows) {
        machine = &startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(false);
        session.graphicsMode = ansi ? 3 : 1;
        session.ansiMode = ansi ? 1 : 0;
        session.localAnsi = 1;
        session.defaultForeground = 7;
        session.caller.screenLines = rows;
        crtWindow(1, 1, 80, 24);
        // The hook captures `this`, so the object must stay where it was built until the
        // destructor removes the hook. With no keys set it just drains the line.
        machineSetIdleHook([this] {
            take();
            // Each prompt gets one answer: the first prompt gives 1 > 0 and sends keys[0], then 1
            // > 1 holds back until a second prompt arrives. An entry may hold several bytes, all
            // sent at that one prompt.
            if (answered < keys.size() && count(received, prompt) > answered) {
                caller.send(keys[answered++]);
                if (answered == keys.size() && hangsUp) caller.closePeer();
            }
        });
    }
    ~ListCaller() {
        // The hook goes first, so that no idle call during the flush or the close can reach an
        // object being destroyed.
        machineSetIdleHook(nullptr);
        collect();
        portClose();
    }
    void take() {
        if (caller.peer < 0) return;
        char buffer[4096];
        pollfd p{caller.peer, POLLIN, 0};
        // A zero timeout keeps the hook from blocking the door, which runs in this same thread of
        // control.
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(caller.peer, buffer, sizeof buffer);
            // A closed line still polls as readable, so without this exit at end of file the loop
            // would spin.
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Output still queued must be flushed before the last read, or the tail of the list would be
    // missing from the counts.
    const std::string& collect() {
        portFlushOutput();
        machineFlush();
        if (caller.peer >= 0) received += readAvailable(caller.peer, 20);
        return received;
    }
};

// A final newline adds no empty row, but blank lines in between are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> rowsOf(const std::string& screen) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < screen.size();) {
        std::size_t end = screen.find('\n', at);
        if (end == std::string::npos) end = screen.size();
        rows.push_back(screen.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

class ListFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // the emulator.
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

TEST_F(ListFiles, EachFilesLineHasItsFiguresAndItsDescription) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
        ListCaller c(ansi, 25);
        writeFile("FILES/GAME.ZIP", std::string(12345, 'x'));
        // The date is pinned because a new file would carry today's; the list shows it month
        // first, as 03-04-26.
        commandOutput("touch -d '2026-03-04 12:00' '" + c.machine->folder + "/FILES/GAME.ZIP'");
        writeFile("FILES/FILES.BBS",
                  "---- Games ----\r\n"
                  "\r\n"
                  "game.zip  A space game: dock at the stations, trade between them and keep "
                  "clear of the pirates of the outer rim\r\n"
                  "                 | for one or two players\r\n"
                  "GONE.ARJ     The file the sysop took off the disk\r\n"
                  "NODESC.TXT\r\n");
        doorListFiles("FILES\\FILES.BBS");
        std::vector<std::string> screen = rowsOf(emulatorScreen("cp437", c.collect()));
        // Fatal, so that the indexes below stay in range.
        ASSERT_GE(screen.size(), 8u);
        EXPECT_EQ(screen[0], "---- Games ----");
        EXPECT_EQ(screen[1], "");
        // The description starts after 34 columns. "A space game: dock at the stations, trade"
        // takes 41 more, making 75; " between" would make 83, past the 80 columns, so it wraps.
        EXPECT_EQ(screen[2],
                  "game.zip         12345  03-04-26  A space game: dock at the stations, trade");
        EXPECT_EQ(
            screen[3],
            "                                  between them and keep clear of the pirates of");
        EXPECT_EQ(screen[4], "                                  the outer rim");
        // A continuation line starts its own row instead of filling up the one before.
        EXPECT_EQ(screen[5], "                                  for one or two players");
        EXPECT_EQ(screen[6],
                  "GONE.ARJ       offline            The file the sysop took off the disk");
        EXPECT_EQ(screen[7], "NODESC.TXT     offline");
        EXPECT_EQ(count(c.received, prompt), 0u) << "a short list does not pause";
        if (ansi) {
            // Colour is checked in the raw bytes, since the emulator's rows hold only text.
            EXPECT_NE(c.received.find("\x1b[1;33mgame.zip"), std::string::npos)
                << "the name in yellow";
        } else {
            EXPECT_EQ(c.received.find('\x1b'), std::string::npos) << "no colour for a plain caller";
        }
    }
}

// A list of `files` entries, FILE0001.ZIP on; what the caller's lines show of them.
std::string numberedList(int files) {
    std::string list;
    for (int i = 1; i <= files; ++i) {
        std::string n = std::to_string(i);
        // Numbers must stay within four digits: at 10000 the unsigned padding length would wrap
        // round and the string constructor would throw.
        list += "FILE" + std::string(4 - n.size(), '0') + n + ".ZIP  number " + n + "\r\n";
    }
    return list;
}

TEST_F(ListFiles, PagesFollowTheCallersScreenAndHisAnswers) {
    struct Row {
        std::vector<std::string> keys;
        // Three prompts at 9 lines a page show 27 entries; Ctrl-C sent along with "n" lets one
        // more line out after the first page, 9 + 1 = 10.
        std::size_t prompts, shown;
    } rows[] = {
        {{"S"}, 1, 9},             // a page of 9 lines on a screen of 10, then stop
        {{"\r", "c", "s"}, 3, 27}, // any other key goes on
        {{"N"}, 1, 40},            // non-stop: the rest without a pause
        {{"n\x03"}, 1, 10},        // Ctrl-C while it runs without pauses stops it at once
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.keys));
        ListCaller c(true, 10);
        c.keys = row.keys;
        writeFile("FILES.BBS", numberedList(40));
        doorListFiles("FILES.BBS");
        c.collect();
        EXPECT_EQ(count(c.received, prompt), row.prompts);
        // None of the listed files is on disk, so each entry shown adds one "offline".
        EXPECT_EQ(count(c.received, "offline"), row.shown);
    }
}

TEST_F(ListFiles, AHangUpWhileItRunsEndsTheDoor) {
    ListCaller c(false, 10);
    // "N" removes later pauses, so the line closes while thousands of entries are still to come.
    c.keys = {"N"};
    c.hangsUp = true;
    writeFile("FILES.BBS", numberedList(5000));
    int code = runAsProgram([] { doorListFiles("FILES.BBS"); });
    EXPECT_EQ(code, 0);
    // The caller's end is closed by now, so the message is looked for on the machine's screen, not
    // in what he received.
    EXPECT_NE(screenText().find("Carrier Dropped, returning to BBS."), std::string::npos);
}

TEST_F(ListFiles, AMissingListIsNamed) {
    ListCaller c(true, 25);
    doorListFiles("NOLIST.BBS");
    EXPECT_NE(c.collect().find("File NOLIST.BBS missing - please inform sysop"), std::string::npos);
}

} // namespace
