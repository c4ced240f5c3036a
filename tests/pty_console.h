// Pseudo-terminals for the tests: the far side a test holds, and a sysop's terminal given to the
// machine as --console=DEVICE, so that a program run through dosExec has a terminal to be handed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/board.h"
#include "platform/host/terminal.h"
#include "tests/harness.h"

// The far side of a pseudo-terminal (80x25), read all the time so that whoever has the terminal
// never stalls on it.
struct PtyPeer {
    int master = -1;
    std::string device;

    PtyPeer() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        device = ptsname(master);
        reader = std::thread([this] { drain(); });
    }
    ~PtyPeer() { closeMaster(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // Everything the terminal has been sent so far.
    std::string output() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }
    void type(const std::string& bytes) const {
        if (write(master, bytes.data(), bytes.size()) < 0) std::perror("pty write");
    }
    // The terminal goes away, as a terminal window that is closed.
    void closeMaster() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (master >= 0) close(master);
        master = -1;
    }

  private:
    void drain() {
        char buffer[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::lock_guard<std::mutex> hold(lock);
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    }
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string seen;
};

// A sysop's terminal of the test's own: the machine restarted with its console on a
// pseudo-terminal (--console=DEVICE), read from the start, as ncurses writes as soon as it takes
// the terminal.
struct PtyConsole {
    PtyPeer pty;
    const std::string& device = pty.device;
    std::string modesBefore; // `stty -g` of the terminal before the machine took it
    bool ok = false;

    explicit PtyConsole(TestMachine& m, const std::vector<std::string>& words = {}) {
        if (const char* term = std::getenv("TERM")) hadTerm = true, savedTerm = term;
        setenv("TERM", "xterm-256color", 1);
        if (pty.device.empty()) return;
        modesBefore = commandOutput("stty -g < " + device);
        m.settings.console = ConsoleKind::Device;
        m.settings.consoleDevice = device;
        machineStart(m.settings, words);
        ok = machineConsole() == ConsoleKind::Device;
    }
    ~PtyConsole() {
        terminalClose(); // before the far side goes
        if (hadTerm)
            setenv("TERM", savedTerm.c_str(), 1);
        else
            unsetenv("TERM");
    }
    PtyConsole(const PtyConsole&) = delete;
    PtyConsole& operator=(const PtyConsole&) = delete;

    std::string output() { return pty.output(); }

  private:
    std::string savedTerm;
    bool hadTerm = false;
};
