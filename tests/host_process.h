// A door process as a host starts it: its own descriptors, a controlling terminal when the host
// gives one, the signals as a fresh process has them; and what its caller receives.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/harness.h"

extern char** environ;

struct Launch {
    std::vector<std::string> words;          // after the program's name
    std::string folder;                      // where the host starts it
    int in = -1, out = -1, err = -1;         // -1: /dev/null
    std::string controllingTerminal;         // a pty the door's own session has as its terminal
    std::vector<std::pair<int, int>> passed; // (descriptor here, number in the door)
    std::string program = STATSDOOR_BINARY;  // a full path
    std::string argv0 = STATSDOOR_BINARY;
    std::vector<std::string> environment; // NAME=VALUE entries in place of the test's own
};

// Starts the door (or the host's program) as a host does: its own descriptors, the signals as a
// fresh process has them, TERM set for the sysop's terminal.
inline pid_t launch(const Launch& l) {
    std::vector<std::string> args{l.argv0};
    args.insert(args.end(), l.words.begin(), l.words.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    auto replaced = [&](std::string_view entry) {
        if (entry.rfind("TERM=", 0) == 0) return true;
        for (const std::string& own : l.environment)
            if (entry.rfind(own.substr(0, own.find('=') + 1), 0) == 0) return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!replaced(*e)) envs.emplace_back(*e);
    envs.emplace_back("TERM=xterm-256color");
    envs.insert(envs.end(), l.environment.begin(), l.environment.end());
    std::vector<char*> envp;
    for (std::string& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid != 0) {
        close(null);
        return pid;
    }
    // The child: only system calls from here on.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int tty = -1;
    if (!l.controllingTerminal.empty()) {
        setsid();
        tty = open(l.controllingTerminal.c_str(), O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
    }
    auto pick = [&](int fd) { return fd >= 0 ? fd : tty >= 0 ? tty : null; };
    int in = pick(l.in), out = pick(l.out), err = pick(l.err);
    // Numbers above any the door's own may take, then into place; the copies on the way close
    // at the exec, or the door would hold its caller's line twice and never hang it up.
    int moved[3] = {fcntl(in, F_DUPFD_CLOEXEC, 100), fcntl(out, F_DUPFD_CLOEXEC, 100),
                    fcntl(err, F_DUPFD_CLOEXEC, 100)};
    std::vector<std::pair<int, int>> passed;
    for (auto [from, to] : l.passed)
        passed.emplace_back(fcntl(from, F_DUPFD_CLOEXEC, 100), to);
    for (int i = 0; i < 3; ++i)
        dup2(moved[i], i);
    for (auto [from, to] : passed)
        dup2(from, to); // dup2 leaves the new descriptor open across exec
    if (chdir(l.folder.c_str()) != 0) _exit(126);
    execve(l.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// The door's exit code; 128 + the signal that killed it; -1 if it was still running after the
// safety limit (it is then killed). Either way nothing of it is left behind.
inline int waitExit(pid_t pid, int limitMillis = 10000) {
    for (int waited = 0;; waited += 5) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -2;
        if (waited >= limitMillis) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool eventually(const std::function<bool()>& done, int limitMillis = 10000) {
    for (int waited = 0; waited < limitMillis; waited += 5) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline bool running(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// A caller's line as a stdio or socket host hands it over: the door's end and the caller's.
struct SocketPair {
    int door = -1, peer = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0)
            door = fds[0], peer = fds[1];
    }
    ~SocketPair() {
        closeDoorEnd();
        closePeer();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    void closeDoorEnd() {
        if (door >= 0) close(door);
        door = -1;
    }
    void closePeer() {
        if (peer >= 0) close(peer);
        peer = -1;
    }
};

// A folder of the test's own, removed afterwards.
struct Folder {
    std::string path;
    Folder() {
        std::string name = scratchFolder() + "/statsdoor-host-XXXXXX";
        path = mkdtemp(name.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        std::ofstream(*this / name, std::ios::binary) << bytes;
    }
};

// What the caller receives until `until` shows up in it (or the door goes quiet for long).
inline std::string receiveUntil(int fd, const std::string& until) {
    std::string got;
    char buffer[4096];
    while (got.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}
