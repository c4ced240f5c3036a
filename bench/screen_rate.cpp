// What the sysop's screen costs a caller: the rate at which a door process (bench_showfile_door)
// sends an ANSI file of at least 1 MiB to a TCP caller, timed from the file's first byte to its
// last, with --console=none; with its screen in a real terminal (a tmux pane where tmux is
// installed, else a pty that this program reads as fast as it can); and with --console=none and a
// sysop attached through the monitor from such a terminal. Each screen is run in pairs with a run
// of --console=none, one right after the other and the order changing from pair to pair, so that
// a busy host slows both alike; the median of the pairs' ratios counts.
// Usage: bench_screen_rate [KiB] [pairs] [tmux|pty]   (default 4096 KiB, at least 1024; 11 pairs,
//        at least 7; tmux if there)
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
#include "bench/median.h"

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
// screen given time to be drawn, then the caller's go key; once the door's START line is read, the
// second key, and the rate from the first byte of the file to its last: the bytes that came after
// the read that brought the first ones, over the time since that read. 0 when the run failed.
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

    // Everything before the file: the door sends no more until the second key.
    const std::string marker = "START\r\n";
    std::string seen;
    static char buffer[1 << 16];
    while (seen.find(marker) == std::string::npos) {
        ssize_t got = read(caller, buffer, sizeof buffer);
        if (got <= 0) return 0;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    if (seen.size() != seen.find(marker) + marker.size() || write(caller, "f", 1) != 1) return 0;

    std::size_t total = 0, timed = 0;
    double rate = 0;
    std::chrono::steady_clock::time_point first;
    for (;;) {
        ssize_t got = read(caller, buffer, sizeof buffer);
        if (got <= 0) break;
        auto now = std::chrono::steady_clock::now();
        if (total == 0)
            first = now;
        else
            timed += static_cast<std::size_t>(got);
        total += static_cast<std::size_t>(got);
        if (total >= bytes && rate == 0) {
            double seconds = std::chrono::duration<double>(now - first).count();
            rate = seconds > 0 ? static_cast<double>(timed) / 1e6 / seconds : 0;
        }
    }
    close(caller);
    if (quiet > 0) waitpid(quiet, nullptr, 0);
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t kib =
        std::max<std::size_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4096, 1024);
    int pairs = std::max(argc > 2 ? std::atoi(argv[2]) : 11, 7);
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

    constexpr double floor = 0.90;
    const std::string where = tmux ? "tmux" : "a pty";
    std::printf("%zu KiB of ANSI art to a TCP caller, timed from the file's first byte; %d pairs "
                "of runs, each with --console=none\n",
                art.size() >> 10, pairs);
    bool ok = true;
    int n = 0;
    for (Screen screen : {Screen::Terminal, Screen::Monitor}) {
        std::string name = (screen == Screen::Terminal ? "screen in " : "monitor in ") + where;
        std::vector<double> none, with, ratios;
        for (int pair = 0; pair < pairs; ++pair) {
            double rate[2] = {0, 0}; // --console=none, the screen
            for (int k = 0; k < 2; ++k) {
                int which = pair % 2 == 0 ? k : 1 - k;
                rate[which] = runOnce(which == 0 ? Screen::None : screen, tmux, folder, programs,
                                      art.size(), n++);
            }
            if (rate[0] <= 0 || rate[1] <= 0) {
                ok = false;
                continue;
            }
            none.push_back(rate[0]);
            with.push_back(rate[1]);
            ratios.push_back(rate[1] / rate[0]);
        }
        auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        double ratio = median(ratios);
        std::printf("%-16s: %.1f MB/s, --console=none %.1f MB/s (medians); ratio %.2f, the median "
                    "of %zu pairs (%.2f to %.2f) (floor %.2f)%s\n",
                    name.c_str(), median(with), median(none), ratio, ratios.size(),
                    ratios.empty() ? 0 : *low, ratios.empty() ? 0 : *high, floor,
                    ratio >= floor ? "" : "  MISSED");
        ok = ok && ratio >= floor;
    }
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
