// The caller pages the sysop, on a real line with either driver: the dots the caller's terminal
// (pyte) draws, the bells that ring on the sysop's side only, the chat the sysop's key answers
// with, the paging hours and length of the configuration, the door's own texts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/session/page.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "tests/host_process.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

constexpr std::uint8_t altC = 46;

// A caller on COM1 at the given time of day, the configuration's own lines added.
TestMachine& startPagingCaller(SocketCaller& caller, const std::string& config,
                               const std::string& clock = "12:00:00") {
    TestMachine& m = startTestMachine({}, clock);
    m.settings.comLines = {caller.comLine(), "", "", ""};
    machineStart(m.settings, {});
    writeFile("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS OFF\r\n" + config);
    writeFile("DOOR.SYS", doorSysFor(1));
    return m;
}

// The caller's screen as a terminal emulator draws it, its text rows only.
std::string callerRows(const std::string& received) {
    std::string screen = emulatorScreen("cp437", received);
    return screen.substr(0, screen.find("\n--\n"));
}

class Page : public ::testing::TestWithParam<SessionDriver> {
  protected:
    void SetUp() override {
        if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    }
};

// Nobody answers: a dot and a bell a second for PAGELENGTH seconds of the machine's clock, the
// bells on the sysop's side only, then the kit's words and false.
TEST_P(Page, NobodyAnswersAfterTheRingsOfPageLength) {
    SocketCaller caller;
    startPagingCaller(caller, std::string("PAGELENGTH 4\r\n") + GetParam().config);
    bool answered = true;
    std::uint32_t took = 0;
    int code = runSession([&] {
        speakerClearLog();
        std::uint32_t start = machineMillisOfDay();
        answered = doorPageSysop();
        took = machineMillisOfDay() - start;
        doorWriteLine("after the page");
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(answered);
    EXPECT_EQ(speakerBellCount(), 4u) << "one ring a second on the sysop's screen";
    EXPECT_GE(took, 4000u);
    EXPECT_LT(took, 4200u);
    std::string received = readAvailable(caller.peer);
    EXPECT_EQ(received.find('\a'), std::string::npos) << "the caller's terminal does not ring";
    std::string screen = callerRows(received);
    EXPECT_NE(screen.find("Paging the sysop....\nThe sysop does not answer.\nafter the page"),
              std::string::npos)
        << screen;
    EXPECT_NE(sessionEndScreen.find("Paging the sysop...."), std::string::npos)
        << "the sysop sees the page too";
}

// The sysop answers with his chat key: the chat runs (the caller types in it), and when the
// sysop's Escape ends it the page gives true; the rings stop at the answer.
TEST_P(Page, TheSysopsChatKeyAnswers) {
    SocketCaller caller;
    startPagingCaller(caller, GetParam().config);
    Script script({
        sysopKey(onScreen("Paging the sysop.."), 0, altC),
        callerSends(onScreen("Chat mode enabled. ESC exits."), caller, "hello sysop"),
        sysopKey(onScreen("hello sysop"), 27),
    });
    bool answered = false;
    int code = runSession([&] {
        speakerClearLog();
        answered = doorPageSysop();
        doorWriteLine();
        doorWriteLine(answered ? "answered" : "not answered");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(answered);
    EXPECT_EQ(speakerBellCount(), 2u) << "no ring after the answer";
    std::string screen = callerRows(readAvailable(caller.peer));
    EXPECT_NE(screen.find("Paging the sysop.."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Chat mode enabled. ESC exits."), std::string::npos) << screen;
    EXPECT_NE(screen.find("hello sysop"), std::string::npos) << screen;
    EXPECT_NE(screen.find("answered"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("not answered"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("The sysop does not answer."), std::string::npos) << screen;
}

// The caller who hangs up while the sysop's screen rings ends the door inside the page, as in
// the key wait.
TEST_P(Page, AHangUpEndsThePage) {
    SocketCaller caller;
    startPagingCaller(caller, GetParam().config);
    Script script({{onScreen("Paging the sysop..."), [&] { caller.closePeer(); }}});
    int code = runSession([] {
        doorPageSysop();
        doorWriteLine("after the page");
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script.done());
    EXPECT_NE(sessionEndScreen.find("Carrier Dropped, returning to BBS."), std::string::npos);
    EXPECT_EQ(sessionEndScreen.find("after the page"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Page, ::testing::ValuesIn(sessionDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// PAGEHOURS: from the first time up to the second, across midnight when the second comes first,
// all day when they are equal; PAGELENGTH 0 never pages. Outside them no bell rings and the
// caller reads that the sysop is not available.
TEST(PageHours, TheConfigurationsHoursAndLength) {
    struct Row {
        const char* config;
        const char* clock;
        bool rings;
    } rows[] = {
        {"", "07:59:59", false}, // the kit's hours: 08:00 to 22:00
        {"", "08:00:00", true},
        {"", "21:59:59", true},
        {"", "22:00:00", false},
        {"PAGEHOURS 20:30 2\r\n", "20:29:00", false},
        {"PAGEHOURS 20:30 2\r\n", "23:59:00", true},
        {"PAGEHOURS 20:30 2\r\n", "01:59:00", true},
        {"PAGEHOURS 20:30 2\r\n", "02:00:00", false},
        {"PAGEHOURS 9 24:00\r\n", "23:59:59", true},
        {"PAGEHOURS 0:00 0:00\r\n", "03:00:00", true},
        {"PAGELENGTH 0\r\n", "12:00:00", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.config) + " at " + row.clock);
        SocketCaller caller;
        // One ring is enough to tell; a row's own PAGELENGTH comes later and wins.
        startPagingCaller(caller, std::string("PAGELENGTH 1\r\n") + row.config, row.clock);
        bool answered = true;
        int code = runSession([&] {
            speakerClearLog();
            answered = doorPageSysop();
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(answered);
        EXPECT_EQ(speakerBellCount(), row.rings ? 1u : 0u);
        std::string sent = readAvailable(caller.peer, 20); // all sent as the program ended
        EXPECT_EQ(sent.find("The sysop is not available now.\r\n") != std::string::npos,
                  !row.rings);
        EXPECT_EQ(sent.find("Paging the sysop.") != std::string::npos, row.rings);
    }
}

// A bad PAGEHOURS ends the start-up as any invalid value does ("Invalid parameter", code 0), its
// line in the log saying what would do.
TEST(PageHours, ABadValueIsRefusedAtStartUp) {
    for (const char* line : {"PAGEHOURS 8", "PAGEHOURS 25:00 2:00", "PAGEHOURS 8am 10pm",
                             "PAGEHOURS 8:60 9", "PAGEHOURS"}) {
        SCOPED_TRACE(line);
        TestMachine& m = startTestMachine();
        MachineSettings settings = m.settings;
        settings.log = m.folder + "/sysop.log";
        machineStart(settings, {});
        writeFile("QBXINF.CTL", "BBSTYPE SYSOP\r\n" + std::string(line) + "\r\n");
        int code = runSession([] { ADD_FAILURE() << "the door ran"; });
        EXPECT_EQ(code, 0);
        EXPECT_NE(readFile(settings.log).find("the values are two times of day"), std::string::npos)
            << readFile(settings.log);
    }
}

// The door's own texts, where it set them; the kit's where it left them empty.
TEST(PageTexts, TheDoorsOwnWords) {
    if (std::string missing = pyteMissing(); !missing.empty()) FAIL() << missing;
    for (const char* clock : {"12:00:00", "23:00:00"}) {
        SCOPED_TRACE(clock);
        SocketCaller caller;
        startPagingCaller(caller, "PAGELENGTH 2\r\n", clock);
        int code = runSession([] {
            session.pageText = "Ringing the bell in the cellar";
            session.pageNoResponseText = "No response.";
            session.pageNotAvailableText = "The cellar is closed after ten.";
            doorPageSysop();
        });
        EXPECT_EQ(code, 0);
        std::string screen = callerRows(readAvailable(caller.peer));
        if (std::string(clock) == "12:00:00")
            EXPECT_NE(screen.find("Ringing the bell in the cellar..\nNo response."),
                      std::string::npos)
                << screen;
        else
            EXPECT_NE(screen.find("The cellar is closed after ten."), std::string::npos) << screen;
    }
}

// A sysop away from the door's terminal, attached through its monitor socket as --attach is
// (the monitor's own messages: a type byte, a length of four bytes, the body): he hears each ring
// as the monitor's bell and answers with Alt-C from his keyboard there; his Escape ends the chat.
// The door runs as a host runs it, its caller on a socket the test holds.
TEST(PageMonitor, TheSysopAttachedThroughTheMonitorHearsTheRingsAndAnswers) {
    Folder folder;
    folder.write("QBXINF.CTL", "BBSTYPE DOORSYS\r\nSTATUS OFF\r\nPAGEHOURS 0:00 0:00\r\n");
    folder.write("DOOR.SYS", doorSysFor(1));
    std::string socketPath = folder / "monitor/door.sock";
    ASSERT_LT(socketPath.size(), sizeof(sockaddr_un::sun_path)) << socketPath;
    SocketCaller caller;
    Launch l;
    l.program = l.argv0 = STATSDOOR_KIT_DOOR;
    l.folder = folder.path;
    l.passed = {{caller.line, 5}};
    l.words = {"--console=none", "--com1=fd:5", "--monitor=" + socketPath, "--", "page"};
    pid_t pid = launch(l);
    close(caller.line);
    caller.line = -1;
    std::string received = receiveUntil(caller.peer, "Paging the sysop");
    ASSERT_NE(received.find("Paging the sysop"), std::string::npos) << received;

    int monitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(connect(monitor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto message = [](char type, const std::string& body = {}) {
        std::string m(1, type);
        for (int i = 0; i < 4; ++i)
            m += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
        return m + body;
    };
    auto send = [&](const std::string& bytes) {
        ASSERT_EQ(write(monitor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    send(message('A'));
    // The door's messages, until a bell has come.
    std::string in;
    int bells = 0;
    auto readMessages = [&](int limitMillis) {
        char buffer[65536];
        pollfd p{monitor, POLLIN, 0};
        if (poll(&p, 1, limitMillis) <= 0) return;
        ssize_t n = read(monitor, buffer, sizeof buffer);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
        while (in.size() >= 5) {
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[1 + i]))
                          << (8 * i);
            if (in.size() < 5 + length) break;
            if (in[0] == 'B') ++bells;
            in.erase(0, 5 + length);
        }
    };
    EXPECT_TRUE(eventually([&] {
        readMessages(50);
        return bells >= 1;
    })) << "no ring reached the monitor";
    send(message('K', std::string("\0\x2e", 2))); // Alt-C: ASCII 0, scan code 46
    received += receiveUntil(caller.peer, "Chat mode enabled. ESC exits.");
    EXPECT_NE(received.find("Chat mode enabled. ESC exits."), std::string::npos) << received;
    send(message('K', std::string("\x1b\x01", 2))); // Escape
    received += receiveUntil(caller.peer, "page answered");
    EXPECT_NE(received.find("page answered"), std::string::npos) << received;
    EXPECT_EQ(received.find("page not answered"), std::string::npos) << received;
    EXPECT_EQ(received.find('\a'), std::string::npos) << "the caller's terminal never rings";
    EXPECT_EQ(waitExit(pid), 0);
    close(monitor);
}

} // namespace
