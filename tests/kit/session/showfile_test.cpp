// Text files shown with paging: the file kind by graphics level, the ERROR fallback and the
// missing-file line, the page prompt after 23 line feeds and its answers, Ctrl-S, Ctrl-K and
// Ctrl-C with the caller's queued output dropped, and the time-out file of the time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/showfile.h"
#include "tests/session_fixtures.h"

namespace {

const std::string prompt = "Continue,Stop,Non-stop ? ";

// A file of `count` lines "<tag> line NNNN", each ended by CR LF.
std::string numberedLines(const std::string& tag, int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        s += tag + " line " + std::string(4 - n.size(), '0') + n + "\r\n";
    }
    return s;
}

// Every line of text the local screen showed while the file ran, in order, once each.
struct ShownLines {
    std::vector<std::string> lines;
    void take() {
        for (int r = 1; r <= 24; ++r) {
            std::string row = localRow(r);
            while (!row.empty() && row.back() == ' ')
                row.pop_back();
            if (row.find(" line ") == std::string::npos) continue;
            bool seen = false;
            for (const auto& l : lines)
                if (l == row) seen = true;
            if (!seen) lines.push_back(row);
        }
    }
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// The lines "<tag> line NNNN" the caller received whole, in order.
std::vector<std::string> receivedLines(const std::string& received) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = received.find("\r\n", from)) != std::string::npos;
         from = end + 2) {
        std::string line = received.substr(from, end - from);
        std::size_t at = line.find(" line ");
        if (at == std::string::npos) continue;
        std::size_t tagStart = line.find_last_of("\b\x0c ?", at - 1);
        out.push_back(tagStart == std::string::npos ? line : line.substr(tagStart + 1));
    }
    return out;
}

struct Shown {
    int code = -1;
    int prompts = 0;
    std::string received; // from the door's clear screen on
    std::vector<std::string> lines;
    std::string screen; // local, at the end of the display
    std::uint8_t moreEnabled = 0, localAnsi = 0;
};

// Shows `name` to a caller on a socket at `level` with the files given; the caller answers
// every page prompt it receives with the next of `answers` (then 'c').
Shown showToCaller(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& name, int level, const std::string& answers = "") {
    SocketCaller caller;
    startCallerSession(caller, "STATUS OFF\r\n");
    for (const auto& [file, bytes] : files)
        writeFile(file, bytes);
    Shown out;
    std::string received;
    std::size_t answered = 0;
    machineSetIdleHook([&] {
        received += readAvailable(caller.peer, 0);
        if (count(received, prompt) > answered) {
            caller.send(std::string(1, answered < answers.size() ? answers[answered] : 'c'));
            ++answered;
            machineNoteActivity();
        }
    });
    out.code = runSession([&] {
        session.graphicsMode = static_cast<std::uint8_t>(level);
        session.moreEnabled = 1;
        session.localAnsi = 0;
        doorShowFile(name);
        portFlushOutput();
        out.screen = screenText();
        out.moreEnabled = session.moreEnabled;
        out.localAnsi = session.localAnsi;
    });
    machineSetIdleHook(nullptr);
    received += readAvailable(caller.peer, 50);
    out.received = received.substr(std::min(received.size(), received.rfind('\x0c')));
    out.prompts = static_cast<int>(count(out.received, prompt));
    out.lines = receivedLines(out.received);
    return out;
}

TEST(ShowFile, KindByGraphicsLevel) {
    struct Row {
        const char* name;
        int level;
        std::vector<std::string> present;
        std::string shown; // the tag of the file shown; empty: the missing-file line
        int prompts;       // for 30 lines
    };
    const Row rows[] = {
        {"NEWS", 3, {"NEWS.ANS", "NEWS.ASC", "NEWS"}, "NEWS.ANS", 0},
        {"NEWS", 3, {"NEWS.ASC", "NEWS"}, "NEWS.ASC", 0},
        {"NEWS", 3, {"NEWS"}, "NEWS", 1},
        {"NEWS", 4, {"NEWS.MUS"}, "NEWS.MUS", 1},
        {"NEWS", 4, {"NEWS.MUS", "NEWS.ANS"}, "NEWS.MUS", 1},
        {"NEWS", 4, {"NEWS.ANS", "NEWS.ASC"}, "NEWS.ANS", 0},
        {"NEWS", 2, {"NEWS.ANS", "NEWS.ASC"}, "NEWS.ASC", 0},
        {"NEWS", 1, {"NEWS.ASC", "NEWS"}, "NEWS", 1},
        {"NEWS", 0, {"NEWS.ASC", "NEWS"}, "NEWS", 1},
        {"NEWS", 1, {"NEWS.ASC"}, "", 0},
        {"NEWS.TXT", 3, {"NEWS.TXT", "NEWS.ANS"}, "NEWS.TXT", 1},
        {"NEWS.TXT", 1, {"NEWS.TXT"}, "NEWS.TXT", 1},
        {"news", 3, {"NEWS.ASC"}, "NEWS.ASC", 0}, // DOS names: case does not matter
        {"NEWS", 3, {"ERROR"}, "ERROR", 1},
        {"NEWS.TXT", 3, {"ERROR"}, "", 0}, // a name with a dot is that file or nothing
        {"NEWS", 3, {}, "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(r.level));
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& f : r.present)
            files.emplace_back(f, numberedLines(f, 30));
        Shown s = showToCaller(files, r.name, r.level);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.moreEnabled, 1) << "put back";
        EXPECT_EQ(s.localAnsi, 0) << "put back";
        if (r.shown.empty()) {
            std::string line = std::string("File ") + r.name + " missing - please inform sysop";
            EXPECT_NE(s.screen.find(line), std::string::npos) << s.screen;
            EXPECT_TRUE(s.lines.empty());
            continue;
        }
        ASSERT_EQ(s.lines.size(), 30u);
        EXPECT_EQ(s.lines.front(), r.shown + " line 0001");
        EXPECT_EQ(s.lines.back(), r.shown + " line 0030");
        EXPECT_EQ(s.prompts, r.prompts);
    }
}

TEST(ShowFile, PromptAfterEvery23LineFeeds) {
    struct Row {
        int lines;
        int prompts;
    };
    const Row rows[] = {{22, 0}, {23, 0}, {24, 1}, {46, 1}, {47, 2}, {70, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.lines) + " lines");
        Shown s = showToCaller({{"LIST.TXT", numberedLines("LIST", r.lines)}}, "LIST.TXT", 3);
        EXPECT_EQ(s.prompts, r.prompts);
        EXPECT_EQ(static_cast<int>(s.lines.size()), r.lines);
        EXPECT_EQ(s.screen.find(prompt), std::string::npos) << "the local prompt is cleared";
    }
}

TEST(ShowFile, Answers) {
    struct Row {
        const char* answers;
        int lines; // shown of 70
        int prompts;
    };
    const Row rows[] = {
        {"S", 23, 1}, {"s", 23, 1}, {"N", 70, 1}, {"n", 70, 1}, {"cS", 46, 2}, {"xN", 70, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answers);
        Shown s = showToCaller({{"LIST.TXT", numberedLines("LIST", 70)}}, "LIST.TXT", 3, r.answers);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(static_cast<int>(s.lines.size()), r.lines);
        EXPECT_EQ(s.prompts, r.prompts);
        EXPECT_EQ(s.moreEnabled, 1);
    }
}

// Ctrl-S pauses for one key; a Ctrl-S answered with another one waits before the next character
// too, until some other key comes. The keys are typed ahead, so the first character finds them.
TEST(ShowFile, CtrlSWaitsForAKey) {
    struct Row {
        std::vector<std::uint8_t> keys;
        bool waitsAfter; // the display then waits for one more key
    };
    const Row rows[] = {{{19}, true}, {{19, 19}, true}, {{19, 'x'}, false}, {{'x'}, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys.size());
        startLocalSession();
        writeFile("LIST.TXT", numberedLines("LIST", 12));
        int quiet = 0;
        std::string last;
        bool waited = false;
        std::string shownWhileWaiting;
        machineSetIdleHook([&] {
            if (waited || crtKeysWaiting() > 0) return;
            std::string now = screenText();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
            if (quiet == 200) { // no character for 200 waits: the display waits for a key
                waited = true;
                shownWhileWaiting = now;
                crtPushKey('g', 34);
                machineNoteActivity();
            }
        });
        std::vector<std::string> lines;
        int code = runSession([&] {
            for (std::uint8_t k : r.keys)
                crtPushKey(k, 0);
            doorShowFile("LIST.TXT");
            ShownLines s;
            s.take();
            lines = s.lines;
        });
        machineSetIdleHook(nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(waited, r.waitsAfter);
        if (waited) {
            EXPECT_EQ(shownWhileWaiting.find("LIST line 0001"), std::string::npos);
        }
        EXPECT_EQ(lines.size(), 12u) << "the whole file in the end";
    }
}

// The time limit shows the time-out file instead of its own line.
TEST(ShowFile, TimeLimitShowsTheTimeoutFile) {
    startTestMachine();
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\n");
    writeFile("DOOR.SYS", doorSysFor(0, 1));
    writeFile("BYE.ANS", "\x1b[1;33mYour time is up, JOHN.\r\n");
    int code = runSession([] {
        session.timeoutFile = "BYE";
        std::uint8_t key;
        doorReadChar(key);
        ADD_FAILURE() << "a key came";
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(sessionEndScreen.find("Your time is up, JOHN."), std::string::npos)
        << sessionEndScreen;
    EXPECT_EQ(sessionEndScreen.find("Time limit exceeded"), std::string::npos);
}

class ShowFileToCaller : public ::testing::TestWithParam<SessionDriver> {};

// The caller answers the prompt: it receives the prompt and 26 backspaces, and after "S" the
// next character is read but never sent.
TEST_P(ShowFileToCaller, CallerStopsAtThePrompt) {
    SocketCaller caller;
    startCallerSession(caller, std::string("STATUS OFF\r\n") + GetParam().config);
    writeFile("LIST.TXT", numberedLines("LIST", 40));
    Script script({callerSends(onScreen(prompt), caller, "S")});
    int code = runSession([] {
        doorWrite("[");
        doorShowFile("LIST.TXT");
        doorWrite("]");
        portFlushOutput();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    std::string received = readAvailable(caller.peer, 50);
    std::string expected =
        "[" + numberedLines("LIST", 23) + prompt + std::string(26, '\b') + "\x1b[0;37m]";
    EXPECT_NE(received.find(expected), std::string::npos) << received;
}

// The highest "ART line NNNN" with all four digits in a text.
int lastFullLine(const std::string& text) {
    int last = 0;
    for (std::size_t at = 0; (at = text.find("ART line ", at)) != std::string::npos; ++at) {
        std::string digits = text.substr(at + 9, 4);
        if (digits.size() == 4 && digits.find_first_not_of("0123456789") == std::string::npos)
            last = std::max(last, std::stoi(digits));
    }
    return last;
}

// Ctrl-C (and Ctrl-K) from the caller on a line that sends at its rate: what is still queued
// for the caller is dropped, an empty line follows, and the display ends.
TEST_P(ShowFileToCaller, CtrlCDropsQueuedOutput) {
    for (const char* key : {"\x03", "\x0b"}) {
        SCOPED_TRACE(static_cast<int>(key[0]));
        SocketCaller caller;
        startMachineWithLines({caller.comLine(",pace"), "", "", ""});
        writeFile("QBXINF.CTL",
                  std::string("BBSTYPE DOORSYS\r\nSTATUS OFF\r\n") + GetParam().config);
        writeFile("DOOR.SYS", doorSysFor(1));
        writeFile("ART.ANS", numberedLines("ART", 2000)); // no page prompts
        // Once the door waits for room in the driver's queue, which is full then.
        Script script({callerSends(onScreen("ART line "), caller, key)});
        int localLast = 0;
        int code = runSession([&] {
            doorShowFile("ART");
            localLast = lastFullLine(screenText());
            doorWrite("end\r\n");
            portFlushOutput();
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(script.done());
        std::string received = readAvailable(caller.peer, 50);
        int callerLast = lastFullLine(received);
        EXPECT_LT(localLast, 2000) << "the display ended early";
        EXPECT_LT(callerLast, localLast) << "the caller lost what was queued";
        EXPECT_NE(received.find("\r\nend"), std::string::npos) << "an empty line, then on";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ShowFileToCaller, ::testing::ValuesIn(sessionDrivers),
                         [](const ::testing::TestParamInfo<SessionDriver>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
