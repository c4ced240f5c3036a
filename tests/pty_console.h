// A sysop's terminal of the test's own: a pseudo-terminal given to the machine as
// --console=DEVICE, so that a program run through dosExec has a terminal to be handed. The test
// holds the far side; a thread keeps reading it so that the terminal never stalls.
#pragma once

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/board.h"
#include "platform/host/terminal.h"
#include "tests/harness.h"

struct PtyConsole {
    int master = -1;
    std::string device;
    std::string modesBefore; // `stty -g` of the terminal before the machine took it
    bool ok = false;

    // Restarts the test machine with its console on the pseudo-terminal (80x25).
    explicit PtyConsole(TestMachine& m, const std::vector<std::string>& words = {}) {
        if (const char* term = std::getenv("TERM")) hadTerm = true, savedTerm = term;
        setenv("TERM", "xterm-256color", 1);
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        device = ptsname(master);
        // The far side is read from the start: ncurses writes as soon as it takes the terminal.
        drainer = std::thread([this] { drain(); });
        modesBefore = commandOutput("stty -g < " + device);
        m.settings.console = ConsoleKind::Device;
        m.settings.consoleDevice = device;
        machineStart(m.settings, words);
        ok = machineConsole() == ConsoleKind::Device;
    }
    ~PtyConsole() {
        terminalClose();
        stop = true;
        if (drainer.joinable()) drainer.join();
        if (master >= 0) close(master);
        if (hadTerm)
            setenv("TERM", savedTerm.c_str(), 1);
        else
            unsetenv("TERM");
    }
    PtyConsole(const PtyConsole&) = delete;
    PtyConsole& operator=(const PtyConsole&) = delete;

    // Everything the terminal has been sent so far.
    std::string output() {
        std::lock_guard<std::mutex> hold(lock);
        return seen;
    }

  private:
    void drain() {
        char buffer[4096];
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::lock_guard<std::mutex> hold(lock);
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::thread drainer;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::string seen;
    std::string savedTerm;
    bool hadTerm = false;
};
