// The caller lines against real peers on this machine: a socket pair, TCP on loopback both ways,
// standard input and output, and a pty pair made by socat; carrier loss by close, reset, hang-up.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "platform/dos.h"
#include "platform/serial.h"
#include "tests/caller_port.h"
#include "tests/pty_console.h"
#include "tests/serial_fixtures.h"

extern char** environ;

namespace {

void send(const std::string& text) {
    for (char c : text)
        portSendChar(static_cast<std::uint8_t>(c));
}

// One exchange each way through the front end, and carrier.
void exchange(int peer) {
    ASSERT_TRUE(portCarrier());
    send("door\xDB\r\n");
    EXPECT_EQ(collect(peer, 7), "door\xDB\r\n");
    std::string keys = "k\x1B[A\x01";
    ASSERT_EQ(::write(peer, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_EQ(receiveFromPort(keys.size()), keys);
}

TEST(SerialSettings, LineValuesAreCheckedBeforeTheProgram) {
    struct Row {
        std::string value;
        bool good;
    } rows[] = {
        {"", true},
        {"stdio", true},
        {"stdio,telnet", true},
        {"stdio,raw,pace,lock=9600", true},
        {"fd:0", true},
        {"fd:abc", false},
        {"fd:987", false}, // not open
        {"tcp:127.0.0.1:2323", true},
        {"tcp:localhost", false},
        {"tcp::2323", false},
        {"listen:2323", true},
        {"listen:0.0.0.0:2323", true},
        {"listen:[::1]:2323", true},
        {"listen:99999", false},
        {"tty:", false},
        {"tty:" + absentPath("ttyS0"), false},
        {"tty:/etc/passwd", false}, // not a character device
        {"stdio,telnet,raw", false},
        {"stdio,lock=fast", false},
        {"stdio,lock=10", false},
        {"stdio,parity", false},
        {"modem", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(serialCheckLine(row.value).empty(), row.good) << row.value;
}

TEST(SerialLines, TcpLineConnectsToTheHostAndSeesAReset) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        TcpListener host;
        startMachineWithLines({"tcp:127.0.0.1:" + std::to_string(host.port), "", "", ""});
        int peer = host.acceptOne();
        ASSERT_GE(peer, 0);
        openCallerPort(fossil);
        exchange(peer);
        resetSocket(peer);
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }));
        portClose();
    }
}

// A socket host hands its caller over as an accepted TCP socket, Nagle's algorithm on: the line
// turns it off, as for the sockets it makes itself, so that no short write waits for the
// caller's acknowledgement of the one before.
TEST(SerialLines, AnInheritedTcpSocketSendsWithoutDelay) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        TcpListener host;
        int caller = connectLoopback(host.port);
        int handed = host.acceptOne();
        ASSERT_GE(handed, 0);
        auto noDelay = [&] {
            int on = 0;
            socklen_t length = sizeof on;
            getsockopt(handed, IPPROTO_TCP, TCP_NODELAY, &on, &length);
            return on != 0;
        };
        ASSERT_FALSE(noDelay()) << "as accept() gives it";
        startMachineWithLines({"fd:" + std::to_string(handed), "", "", ""});
        EXPECT_TRUE(noDelay());
        openCallerPort(fossil);
        exchange(caller);
        portClose();
        close(caller);
        close(handed);
    }
}

TEST(SerialLines, TcpLineToNobodyIsRefusedWithCode2) {
    TcpListener closed;
    int port = closed.port;
    close(closed.fd);
    closed.fd = -1;
    int code = -1;
    try {
        startMachineWithLines({"", "tcp:127.0.0.1:" + std::to_string(port), "", ""});
    } catch (const ProgramEnded& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
    EXPECT_EQ(machineFinalMessage().rfind("--com2=tcp:127.0.0.1:", 0), 0u) << machineFinalMessage();
}

TEST(SerialLines, ListenLineAcceptsOneCallerAndSeesTheClose) {
    int client = -1;
    serialSetListenHook([&](int port) { client = connectLoopback(port); });
    startMachineWithLines({"listen:127.0.0.1:0,raw", "", "", ""});
    serialSetListenHook(nullptr);
    ASSERT_GE(client, 0);
    openCallerPort(false);
    exchange(client);
    close(client);
    EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }));
    portClose();
}

// While a listen: line waits, the sysop's terminal says where; once the caller is in, the screen
// is blank again.
TEST(SerialLines, ListenLineTellsTheSysopWhereItWaits) {
    TestMachine& m = startTestMachine();
    m.settings.comLines = {"listen:127.0.0.1:0,raw", "", "", ""};
    int client = -1, port = 0;
    serialSetListenHook([&](int p) { client = connectLoopback(port = p); });
    PtyConsole console(m);
    serialSetListenHook(nullptr);
    ASSERT_TRUE(console.ok);
    ASSERT_GE(client, 0);
    std::string waiting = "Waiting for a caller on 127.0.0.1:" + std::to_string(port) + " ...";
    // The far side is read by a thread: give it a moment to take what was drawn.
    for (int i = 0; i < 500 && console.output().find(waiting) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(console.output().find(waiting), std::string::npos) << console.output();
    EXPECT_EQ(screenText().find("Waiting"), std::string::npos) << screenText();
    close(client);
}

TEST(SerialLines, ListenLineSpeaksTelnetByDefault) {
    int client = -1;
    serialSetListenHook([&](int port) { client = connectLoopback(port); });
    startMachineWithLines({"listen:0", "", "", ""});
    serialSetListenHook(nullptr);
    ASSERT_GE(client, 0);
    openCallerPort(false);
    // Will echo, will suppress go-ahead, do suppress go-ahead.
    EXPECT_EQ(collect(client, 9), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03");
    send("\xFF");
    EXPECT_EQ(collect(client, 2), "\xFF\xFF");
    std::string client_keys = "a\r\nb\r";
    client_keys.push_back('\0');
    client_keys += "\xFF\xFD\x18" // do terminal-type: refused, never data
                   "c\xFF\xFF";
    ASSERT_EQ(::write(client, client_keys.data(), client_keys.size()),
              static_cast<ssize_t>(client_keys.size()));
    EXPECT_EQ(receiveFromPort(6), "a\rb\rc\xFF");
    close(client);
    portClose();
}

TEST(SerialLines, SocketPairCarrierDropsOnHangupSignal) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        SocketCaller caller;
        startMachineWithLines({caller.comLine(), "", "", ""});
        openCallerPort(fossil);
        exchange(caller.peer);
        raise(SIGHUP);
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }));
        portClose();
    }
}

TEST(SerialLines, StdioLineIsTheCallerOnStandardInputAndOutput) {
    // Standard input and output become a socket for the length of the machine; nothing is
    // asserted until they are back, so that the test's own report goes where it should.
    SocketCaller caller;
    std::fflush(stdout);
    int savedIn = dup(0), savedOut = dup(1);
    dup2(caller.line, 0);
    dup2(caller.line, 1);
    std::string greeting, keys;
    bool carrierBefore = false, carrierAfter = true;
    startMachineWithLines({"stdio", "", "", ""});
    openCallerPort(false);
    carrierBefore = portCarrier();
    send("hello");
    greeting = collect(caller.peer, 5);
    caller.send("yo");
    keys = receiveFromPort(2);
    caller.closePeer();
    pointsUntil([] { return !portCarrier(); });
    carrierAfter = portCarrier();
    portClose();
    startTestMachine(); // the stdio line is given back
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    EXPECT_TRUE(carrierBefore);
    EXPECT_EQ(greeting, "hello");
    EXPECT_EQ(keys, "yo");
    EXPECT_FALSE(carrierAfter);
}

// A pty pair relayed by socat: the door opens one end as its serial device, the test is the
// terminal program on the other.
struct PtyPair {
    std::string folder, door, caller;
    pid_t socat = -1;
    PtyPair() {
        std::string pattern = scratchFolder() + "/serial-pty-XXXXXX";
        folder = mkdtemp(pattern.data());
        door = folder + "/door";
        caller = folder + "/caller";
        std::string a = "pty,raw,echo=0,link=" + door;
        std::string b = "pty,raw,echo=0,link=" + caller;
        const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
        if (posix_spawnp(&socat, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            socat = -1;
        for (int i = 0;
             i < 500 && !(std::filesystem::exists(door) && std::filesystem::exists(caller)); ++i)
            usleep(10000);
    }
    ~PtyPair() {
        stop();
        std::filesystem::remove_all(folder);
    }
    void stop() {
        if (socat > 0) {
            kill(socat, SIGTERM);
            waitpid(socat, nullptr, 0);
        }
        socat = -1;
    }
};

TEST(SerialLines, TtyLineOnAPtyPair) {
    for (bool fossil : {true, false}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "INTERNAL");
        PtyPair pty;
        ASSERT_GT(pty.socat, 0) << "socat is needed: apt-get install -y socat";
        ASSERT_TRUE(std::filesystem::exists(pty.caller));
        int terminal = open(pty.caller.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        startMachineWithLines({"tty:" + pty.door, "", "", ""});
        openCallerPort(fossil);
        exchange(terminal); // a pty has no modem lines: carrier is on while the other side is
        pty.stop();
        EXPECT_TRUE(pointsUntil([] { return !portCarrier(); }));
        portClose();
        close(terminal);
    }
}

// A pty keeps no data format of its own (it takes no parity or word length), so only the rate
// can be read back from it.
TEST(SerialLines, TtyLineTakesTheProgramsRateUnlessLocked) {
    struct Row {
        std::string options;
        std::uint32_t rate;
        speed_t speed;
    } rows[] = {
        {"", 2400, B2400},   {",lock=9600", 2400, B9600}, {",lock=115200", 300, B115200},
        {"", 19200, B19200}, {"", 14400, B19200}, // no such termios rate: the next one up
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options + " " + std::to_string(row.rate));
        PtyPair pty;
        ASSERT_GT(pty.socat, 0);
        startMachineWithLines({"tty:" + pty.door + row.options, "", "", ""});
        uartInit();
        ASSERT_TRUE(uartOpen(1, 2048, 256));
        uartSetLine(1, row.rate, 8, 'N', 1);
        machineTest(); // the line hears of the new rate at a machine point
        int door = open(pty.door.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(door, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(door, &t), 0);
        close(door);
        EXPECT_EQ(cfgetospeed(&t), row.speed);
        uartClose(1);
    }
}

TEST(SerialLines, PacedLineSendsAtTheProgrammedRate) {
    // 2400 bits per second, ten bits a byte: 120 bytes take half a second of the machine's clock.
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",pace"), "", "", ""});
    uartInit();
    ASSERT_TRUE(uartOpen(1, 2048, 256));
    uartSetLine(1, 2400, 8, 'N', 1);
    std::uint32_t start = machineMillisOfDay();
    for (int i = 0; i < 120; ++i)
        uartWriteChar(1, static_cast<std::uint8_t>('a' + i % 26));
    ASSERT_TRUE(finishesWithin([] { uartDrain(1); }));
    std::uint32_t took = machineMillisOfDay() - start;
    EXPECT_GE(took, 450u);
    EXPECT_LE(took, 550u);
    EXPECT_EQ(collect(caller.peer, 120).size(), 120u);
    uartClose(1);
}

TEST(SerialLines, APacedLineDeliversItsLastByteWhenTheProgramEnds) {
    // The driver's drain waits for its ring only; the byte still in the holding register
    // must reach the caller as the machine closes the line.
    SocketCaller caller;
    startMachineWithLines({caller.comLine(",pace"), "", "", ""});
    int code = runAsProgram([] {
        uartInit();
        if (!uartOpen(1, 2048, 256)) halt(1);
        uartSetLine(1, 2400, 8, 'N', 1);
        for (char c : std::string("end\r\n"))
            uartWriteChar(1, static_cast<std::uint8_t>(c));
        if (!finishesWithin([] { uartDrain(1); })) halt(3);
        uartCloseAll();
        halt(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readAvailable(caller.peer, 200), "end\r\n");
}

} // namespace
