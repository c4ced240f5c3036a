// The clock control: a door's test moves the virtual clock on over a descriptor it gave the
// door; nothing else can, and without the setting there is no such descriptor at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "platform/board.h"
#include "platform/host/clockcontrol.h"
#include "platform/machine.h"

namespace {

// The words are taken by value because argv needs writable characters. "door" goes in as the
// program's own name before any pointer is taken, since inserting moves the strings. The closing
// null is not counted in the number passed on.
SettingsParse parse(std::vector<std::string> words) {
    words.insert(words.begin(), "door");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return machineParseSettings(static_cast<int>(words.size()), argv.data());
}

TEST(ClockControl, OnlyAnOpenDescriptorBesideTheVirtualClock) {
    int open = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Opened while the first is still held, so the two numbers differ; once closed, this one is a
    // valid number with nothing open behind it.
    int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(closed);
    // Numbers below 3 are refused as such, so the accepted case needs a higher one.
    ASSERT_GE(open, 3);
    std::string fd = std::to_string(open);

    SettingsParse good = parse({"--clock=12:00:00", "--clock-control=" + fd, "/N1"});
    EXPECT_EQ(good.outcome, SettingsParse::Outcome::Run) << good.error;
    EXPECT_EQ(good.settings.clockControl, open);
    EXPECT_EQ(parse({"--clock=12:00:00"}).settings.clockControl, -1) << "off unless asked for";

    // The setting may come as one word or as two, and the error names it in the joined form either
    // way. A number that is too low, has other text before it or is empty gets the same message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--clock-control=" + fd},
         "--clock-control=" + fd + ": moves the virtual clock only: give --clock=HH:MM:SS too"},
        {{"--clock-control", fd},
         "--clock-control=" + fd + ": moves the virtual clock only: give --clock=HH:MM:SS too"},
        {{"--clock=12:00:00", "--clock-control=" + std::to_string(closed)},
         "--clock-control=" + std::to_string(closed) + ": no such descriptor open"},
        {{"--clock=12:00:00", "--clock-control=0"},
         "--clock-control=0: a descriptor number the program was started with (3 or above)"},
        {{"--clock=12:00:00", "--clock-control=fd:5"},
         "--clock-control=fd:5: a descriptor number the program was started with (3 or above)"},
        {{"--clock=12:00:00", "--clock-control="},
         "--clock-control=: a descriptor number the program was started with (3 or above)"},
    };
    for (const auto& [words, error] : refused) {
        SCOPED_TRACE(words.back());
        SettingsParse p = parse(words);
        EXPECT_EQ(p.outcome, SettingsParse::Outcome::Refused);
        EXPECT_EQ(p.error, error);
    }
    ::close(open);
    EXPECT_NE(machineSettingsHelp().find("--clock-control=FD"), std::string::npos);
}

// What the program's machine points read from the descriptor, answered on it.
std::string answer(int test, int tests = 1000) {
    // Each round lets the machine run one idle test, in which it may read the descriptor, and then
    // looks for a reply. It stops at the first line end, but the result may hold more than one
    // line, or none if the rounds run out.
    std::string got;
    char buffer[256];
    for (int i = 0; i < tests && got.find('\n') == std::string::npos; ++i) {
        machineTest();
        ssize_t n = ::recv(test, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(ClockControl, AdvanceMovesTheClockAndAnswersWithTheTime) {
    startTestMachine({}, "12:00:00");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The program's side gets the first end of the pair; the test writes its commands and reads
    // the answers on the second.
    clockControlOpen(pair[0]);
    std::uint32_t before = machineMillisOfDay();

    // The command is 14 bytes with its line end, and a short write would fail here rather than as
    // a missing answer.
    ASSERT_EQ(::write(pair[1], "advance 60000\n", 14), 14);
    std::string reply = answer(pair[1]);
    ASSERT_EQ(reply.rfind("clock ", 0), 0u) << reply;
    std::uint32_t after = std::stoul(reply.substr(6));
    // From 43200000 ms, which is noon, the answer must be at least 43260000. Each idle test adds a
    // millisecond of its own, and answer makes up to 1000 of them, hence the room above.
    EXPECT_GE(after, before + 60000);
    EXPECT_LT(after, before + 61000) << "the idle tests' own milliseconds only";
    EXPECT_GE(machineMillisOfDay(), after);

    // Two commands in one write, one of them not understood: each answered, in order.
    ASSERT_EQ(::write(pair[1], "advance -5\nadvance 1000\n", 24), 24);
    reply = answer(pair[1]);
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "refused: advance MS is the only command");
    // Both answers may arrive in one receive or in two. What follows the first line end is kept,
    // and only if that is empty is the machine run again for the second answer.
    reply = reply.substr(reply.find('\n') + 1);
    if (reply.empty()) reply = answer(pair[1]);
    ASSERT_EQ(reply.rfind("clock ", 0), 0u) << reply;
    // Measured from the earlier answer, so the refused command must not have set the clock back.
    EXPECT_GE(std::stoul(reply.substr(6)), after + 1000);

    // The driver gone: the program goes on, its clock by the idle tests alone.
    ::close(pair[1]);
    // Read after the close, so the difference holds just the five idle tests, one millisecond
    // each.
    std::uint32_t then = machineMillisOfDay();
    for (int i = 0; i < 5; ++i)
        machineTest();
    EXPECT_EQ(machineMillisOfDay() - then, 5u);
}

} // namespace
