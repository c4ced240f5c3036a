// What the sysop's screen costs a caller: the rate at which a door process (bench_showfile_door)
// sends a 1 MiB ANSI file to a TCP caller with --console=none; with its screen in a real terminal
// (a tmux pane where tmux is installed, else a pty that this program reads as fast as it can);
// and with --console=none and a sysop attached through the monitor from such a terminal. Each is
// run a few times and the best run counts, as a busy host only slows a run.
// Usage: bench_screen_rate [KiB] [runs] [tmux|pty]   (default 1024 KiB, 3 runs, tmux if there)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ansi_art.h"

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

struct Listener {
    int fd = -1, port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

enum class Screen { None, Terminal, Monitor };

// Where a program with a terminal runs: a tmux pane, or a pty read by a thread of ours.
struct TerminalPlace {
    bool tmux = true;
    std::string tmuxSocket;
    pid_t child = -1;
    int master = -1;
    std::atomic<bool> draining{true};
    std::atomic<bool> drawn{false}; // the program has drawn on it
    std::thread drainer;

    // Runs `words` in folder, on an 80x25 terminal.
    void start(const fs::path& folder, const std::vector<std::string>& words, int n) {
        if (tmux) {
            tmuxSocket = "bench-screen-" + std::to_string(getpid()) + "-" + std::to_string(n);
            std::ofstream(folder / "tmux.conf") << "set -g default-terminal tmux-256color\n";
            std::string command = "cd " + folder.string() + " && TERM=tmux-256color";
            for (const std::string& w : words)
                command += " " + w;
            command += "; exec sleep 600";
            shell("tmux -L " + tmuxSocket + " -f " + (folder / "tmux.conf").string() +
                  " new-session -d -x 80 -y 25 '" + command + "'");
            return;
        }
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master);
        unlockpt(master);
        std::string slave = ptsname(master);
        child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            setsid();
            int fd = open(slave.c_str(), O_RDWR); // the controlling terminal
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            struct winsize size {};
            size.ws_row = 25;
            size.ws_col = 80;
            ioctl(fd, TIOCSWINSZ, &size);
            setenv("TERM", "xterm-256color", 1);
            std::vector<char*> argv;
            for (const std::string& w : words)
                argv.push_back(const_cast<char*>(w.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        drainer = std::thread([this] {
            char buffer[65536];
            while (draining) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                if (read(master, buffer, sizeof buffer) <= 0) break;
                drawn = true;
            }
        });
    }
    bool hasDrawn() {
        if (!tmux) return drawn;
        return shell("tmux -L " + tmuxSocket + " capture-pane -p").find("QuIBEx") !=
               std::string::npos;
    }
    ~TerminalPlace() {
        if (tmux && !tmuxSocket.empty()) shell("tmux -L " + tmuxSocket + " kill-server 2>&1");
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        draining = false;
        if (drainer.joinable()) drainer.join();
        if (master >= 0) close(master);
    }
};

pid_t startQuiet(const fs::path& folder, const std::vector<std::string>& words) {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Programs {
    std::string door, statsdoor;
};

// One run: the door started with its screen where `screen` says, the caller accepted, the sysop's
// screen given time to be drawn, then the caller's go key, and the time from the door's START
// line to the last byte of the file. 0 when the run failed.
double runOnce(Screen screen, bool tmux, const fs::path& folder, const Programs& programs,
               std::size_t bytes, int n) {
    Listener listener;
    std::string line = "--com1=tcp:127.0.0.1:" + std::to_string(listener.port);
    std::string socket = (folder / "mon" / "node.sock").string();
    TerminalPlace door, sysop;
    door.tmux = sysop.tmux = tmux;
    pid_t quiet = -1;
    if (screen == Screen::Terminal)
        door.start(folder, {programs.door, "--console=tty", line}, n);
    else if (screen == Screen::Monitor)
        quiet = startQuiet(folder, {programs.door, "--console=none", line, "--monitor=" + socket});
    else
        quiet = startQuiet(folder, {programs.door, "--console=none", line});

    double seconds = 0;
    pollfd p{listener.fd, POLLIN, 0};
    int caller = poll(&p, 1, 10000) > 0 ? accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (caller < 0) return 0;
    if (screen == Screen::Monitor) {
        waitFor([&] { return fs::exists(socket); });
        sysop.start(folder, {programs.statsdoor, "--attach=" + socket}, n + 1000);
    }
    TerminalPlace* drawing = screen == Screen::Terminal  ? &door
                             : screen == Screen::Monitor ? &sysop
                                                         : nullptr;
    if (drawing != nullptr) waitFor([&] { return drawing->hasDrawn(); });
    if (write(caller, "g", 1) != 1) return 0;

    const std::string marker = "START\r\n";
    std::string seen;
    std::size_t after = 0;
    bool started = false;
    std::chrono::steady_clock::time_point start;
    static char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(caller, buffer, sizeof buffer);
        if (got <= 0) break;
        if (!started) {
            seen.append(buffer, static_cast<std::size_t>(got));
            std::size_t at = seen.find(marker);
            if (at == std::string::npos) continue;
            started = true;
            start = std::chrono::steady_clock::now();
            after = seen.size() - at - marker.size();
        } else {
            after += static_cast<std::size_t>(got);
        }
        if (after >= bytes && seconds == 0)
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    close(caller);
    if (quiet > 0) waitpid(quiet, nullptr, 0);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bool haveTmux = !shell("command -v tmux").empty();
    bool tmux = argc > 3 ? std::string(argv[3]) != "pty" : haveTmux;
    if (tmux && !haveTmux) {
        std::fprintf(stderr, "bench_screen_rate: tmux is not installed\n");
        return 2;
    }
    fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
    Programs programs{(build / "bench_showfile_door").string(), (build / "statsdoor").string()};
    std::string art = makeAnsiArt(kib << 10);
    fs::path folder = fs::temp_directory_path() / ("screen-rate-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "ART.ANS", std::ios::binary) << art;
    std::ofstream(folder / "DOOR.SYS", std::ios::binary) << doorSys();
    std::ofstream(folder / "QBXINF.CTL", std::ios::binary) << "BBSTYPE DOORSYS\r\n";

    const Screen screens[3] = {Screen::None, Screen::Terminal, Screen::Monitor};
    const std::string where = tmux ? "tmux" : "a pty";
    const std::string names[3] = {"--console=none", "screen in " + where, "monitor in " + where};
    double best[3] = {0, 0, 0};
    for (int run = 0; run < runs; ++run)
        for (int k = 0; k < 3; ++k) {
            double seconds = runOnce(screens[k], tmux, folder, programs, art.size(), run * 3 + k);
            if (seconds > 0 && (best[k] == 0 || seconds < best[k])) best[k] = seconds;
        }
    double rate[3];
    for (int k = 0; k < 3; ++k) {
        rate[k] = best[k] > 0 ? static_cast<double>(art.size()) / 1e6 / best[k] : 0;
        std::printf("%-18s: %zu KiB of ANSI art to a TCP caller in %.3f s = %.1f MB/s (best of "
                    "%d)\n",
                    names[k].c_str(), art.size() >> 10, best[k], rate[k], runs);
    }
    for (int k = 1; k < 3; ++k)
        std::printf("%s / --console=none: %.2f (floor 0.90)\n", names[k].c_str(),
                    rate[0] > 0 ? rate[k] / rate[0] : 0);
    fs::remove_all(folder);
    return best[0] > 0 && best[1] > 0 && best[2] > 0 ? 0 : 1;
}
