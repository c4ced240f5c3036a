// The telnet option against Debian's telnet client, driven through a pty as a person would type.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/wait.h>

#include "kit/comm/port.h"
#include "kit/comm/uart.h"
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
