// The telnet option against Debian's telnet client, driven through a pty as a person would type.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/wait.h>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "platform/host/telnet.h"
#include "platform/serial.h"
#include "tests/serial_fixtures.h"

namespace {

// The telnet client on a pty of its own; `crlf` makes it send CR LF for Return instead of CR NUL.
struct TelnetClient {
    pid_t pid = -1;
    int terminal = -1; // the pty master: what the person types and sees
    std::string home;
    std::string seen;

    void start(int port, bool crlf) {
        std::string pattern = scratchFolder() + "/serial-telnet-XXXXXX";
        home = mkdtemp(pattern.data());
        if (crlf) std::ofstream(home + "/.telnetrc") << "127.0.0.1 toggle crlf\n";
        std::string portText = std::to_string(port);
        pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            execlp("telnet", "telnet", "127.0.0.1", portText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TelnetClient() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (terminal >= 0) close(terminal);
        if (!home.empty()) std::filesystem::remove_all(home);
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Runs the machine until the client's screen shows `marker`; what came before it since the
    // last call.
    std::string showUntil(const std::string& marker) {
        char buffer[4096];
        for (int i = 0; i < 20000; ++i) {
            auto at = seen.find(marker);
            if (at != std::string::npos) {
                std::string before = seen.substr(0, at);
                seen.erase(0, at + marker.size());
                return before;
            }
            machineTest();
            pollfd p{terminal, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                ssize_t n = ::read(terminal, buffer, sizeof buffer);
                if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return "(never saw " + marker + "; saw " + seen + ")";
    }
};

struct TelnetTest : ::testing::Test {
    TelnetClient client;
    void startWith(bool crlf) {
        serialSetListenHook([&](int port) { client.start(port, crlf); });
        startMachineWithLines({"listen:127.0.0.1:0", "", "", ""});
        serialSetListenHook(nullptr);
        uartInit();
        portInit();
        portUseInternal();
        portSelect(1);
        portSetBaud(38400);
        // The client shows this only after it has acted on the negotiation sent before it.
        send("<ready>");
        client.showUntil("<ready>");
    }
    void TearDown() override { portClose(); }
    static void send(const std::string& text) {
        for (char c : text)
            portSendChar(static_cast<std::uint8_t>(c));
    }
};

TEST_F(TelnetTest, CharacterModeAndServerEcho) {
    startWith(false);
    client.type("x"); // no Return: in character mode the key goes at once
    EXPECT_EQ(receiveFromPort(1), "x");
    send("<ok>");
    EXPECT_EQ(client.showUntil("<ok>"), ""); // the client did not echo the key itself
}

TEST_F(TelnetTest, ByteFFInOutputArrivesAsOneByte) {
    startWith(false);
    send("<\xFF\xDB\xB0>");
    EXPECT_EQ(client.showUntil(">"), "<\xFF\xDB\xB0");
}

TEST_F(TelnetTest, ReturnAsCrNulReachesTheDoorAsCr) {
    startWith(false);
    client.type("\ry");
    EXPECT_EQ(receiveFromPort(2), "\ry");
}

TEST_F(TelnetTest, ReturnAsCrLfReachesTheDoorAsCr) {
    startWith(true);
    client.type("\ry");
    EXPECT_EQ(receiveFromPort(2), "\ry");
}

} // namespace

// A client may not start compressing what it sends (COMPRESS2 is the server's to start): its
// compressed bytes never reach the door inflated, so a few bytes cannot become thousands of keys.
TEST(TelnetFilterInput, ACompressedStreamFromTheClientIsNeverInflated) {
    // IAC SB COMPRESS2 IAC SE, then 4,000 'A's as zlib compresses them, then plain keys.
    const std::uint8_t bytes[] = {0xFF, 0xFA, 0x56, 0xFF, 0xF0, 0x78, 0x9C, 0xED, 0xC1, 0x31, 0x01,
                                  0x00, 0x00, 0x00, 0xC2, 0xA0, 0x6C, 0xEB, 0x5F, 0xCA, 0x18, 0x3E,
                                  0x40, 0x01, 0x00, 0x00, 0x00, 0x6F, 0x03, 0x6E, 0x8E, 0xF7, 0xCE};
    for (std::size_t chunk : {sizeof bytes, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(chunk);
        TelnetFilter* t = telnetCreate();
        std::string data, wire;
        for (std::size_t at = 0; at < sizeof bytes; at += chunk)
            telnetInput(t, bytes + at, std::min(chunk, sizeof bytes - at), data, wire);
        std::string after;
        telnetInput(t, reinterpret_cast<const std::uint8_t*>("ok"), 2, after, wire);
        telnetDestroy(t);
        EXPECT_LE(data.size(), sizeof bytes);
        EXPECT_EQ(data.find("AAAA"), std::string::npos);
        EXPECT_NE(after.find("ok"), std::string::npos) << "the line goes on after it";
    }
}
