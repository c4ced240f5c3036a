// What the sysop's screen costs a caller: the rate at which a door process (bench_showfile_door)
// sends a 1 MiB ANSI file to a TCP caller with --console=none, and with its screen in a real
// terminal: a tmux pane where tmux is installed, else a pty that this program reads as fast as
// it can. Each is run a few times and the best run counts, as a busy host only slows a run.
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
#include <string>
#include <thread>

#include "bench/ansi_art.h"

namespace {

namespace fs = std::filesystem;

std::string doorSys() {
    std::string s;
    for (int i = 1; i <= 52; ++i)
        s += (i == 1    ? "COM1:"
              : i == 5  ? "38400"
              : i == 10 ? "Bench Caller"
              : i == 19 ? "60"
              : i == 20 ? "GR"
                        : "") +
             std::string("\r\n");
    return s;
}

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

enum class Screen { None, Tmux, Pty };

const char* screenName(Screen s) {
    switch (s) {
    case Screen::None: return "--console=none";
    case Screen::Tmux: return "screen in tmux";
    case Screen::Pty: return "screen in a pty";
    }
    return "";
}

// One run: the door started with its screen where `screen` says, the caller accepted, and the
// time from the door's START line to the last byte of the file. 0 when the run failed.
double runOnce(Screen screen, const fs::path& folder, const std::string& door, std::size_t bytes) {
    Listener listener;
    std::string line = "--com1=tcp:127.0.0.1:" + std::to_string(listener.port);
    std::string tmuxSocket = "bench-screen-" + std::to_string(getpid());
    pid_t child = -1;
    int master = -1;
    std::atomic<bool> draining{true};
    std::thread drainer;
    if (screen == Screen::Tmux) {
        std::ofstream(folder / "tmux.conf") << "set -g default-terminal tmux-256color\n";
        std::string command = "cd " + folder.string() + " && TERM=tmux-256color " + door +
                              " --console=tty " + line + "; echo $? > " +
                              (folder / "code").string() + "; exec sleep 600";
        shell("tmux -L " + tmuxSocket + " -f " + (folder / "tmux.conf").string() +
              " new-session -d -x 80 -y 25 '" + command + "'");
    } else {
        if (screen == Screen::Pty) {
            master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            grantpt(master);
            unlockpt(master);
        }
        std::string slave = master >= 0 ? ptsname(master) : "";
        child = fork();
        if (child == 0) {
            if (chdir(folder.c_str()) != 0) _exit(126);
            if (!slave.empty()) {
                setsid();
                int fd = open(slave.c_str(), O_RDWR); // the controlling terminal
                dup2(fd, 0);
                dup2(fd, 1);
                struct winsize size {};
                size.ws_row = 25;
                size.ws_col = 80;
                ioctl(fd, TIOCSWINSZ, &size);
                setenv("TERM", "xterm-256color", 1);
            } else {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
            }
            const char* console = slave.empty() ? "--console=none" : "--console=tty";
            execl(door.c_str(), door.c_str(), console, line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (master >= 0)
            drainer = std::thread([&] {
                char buffer[65536];
                while (draining) {
                    pollfd p{master, POLLIN, 0};
                    if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
                }
            });
    }

    double seconds = 0;
    pollfd p{listener.fd, POLLIN, 0};
    int caller = poll(&p, 1, 10000) > 0 ? accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (caller >= 0) {
        const std::string marker = "START\r\n";
        std::string seen;
        std::size_t after = 0;
        bool started = false;
        std::chrono::steady_clock::time_point start;
        static char buffer[1 << 16];
        for (;;) {
            ssize_t n = read(caller, buffer, sizeof buffer);
            if (n <= 0) break;
            if (!started) {
                seen.append(buffer, static_cast<std::size_t>(n));
                std::size_t at = seen.find(marker);
                if (at == std::string::npos) continue;
                started = true;
                start = std::chrono::steady_clock::now();
                after = seen.size() - at - marker.size();
            } else {
                after += static_cast<std::size_t>(n);
            }
            if (after >= bytes && seconds == 0)
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        close(caller);
    }
    if (screen == Screen::Tmux) {
        for (int i = 0; i < 1000 && !fs::exists(folder / "code"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shell("tmux -L " + tmuxSocket + " kill-server 2>/dev/null");
        fs::remove(folder / "code");
    } else if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    draining = false;
    if (drainer.joinable()) drainer.join();
    if (master >= 0) close(master);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bool haveTmux = !shell("command -v tmux").empty();
    Screen terminal = haveTmux ? Screen::Tmux : Screen::Pty;
    if (argc > 3) terminal = std::string(argv[3]) == "pty" ? Screen::Pty : Screen::Tmux;
    if (terminal == Screen::Tmux && !haveTmux) {
        std::fprintf(stderr, "bench_screen_rate: tmux is not installed\n");
        return 2;
    }
    std::string door = (fs::read_symlink("/proc/self/exe").parent_path() / "bench_showfile_door");
    std::string art = makeAnsiArt(kib << 10);
    fs::path folder = fs::temp_directory_path() / ("screen-rate-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "ART.ANS", std::ios::binary) << art;
    std::ofstream(folder / "DOOR.SYS", std::ios::binary) << doorSys();
    std::ofstream(folder / "QBXINF.CTL", std::ios::binary) << "BBSTYPE DOORSYS\r\n";

    double best[2] = {0, 0};
    const Screen screens[2] = {Screen::None, terminal};
    for (int run = 0; run < runs; ++run)
        for (int k = 0; k < 2; ++k) {
            double seconds = runOnce(screens[k], folder, door, art.size());
            if (seconds > 0 && (best[k] == 0 || seconds < best[k])) best[k] = seconds;
        }
    double rate[2];
    for (int k = 0; k < 2; ++k) {
        rate[k] = best[k] > 0 ? static_cast<double>(art.size()) / 1e6 / best[k] : 0;
        std::printf("%-16s: %zu KiB of ANSI art to a TCP caller in %.3f s = %.1f MB/s (best of "
                    "%d)\n",
                    screenName(screens[k]), art.size() >> 10, best[k], rate[k], runs);
    }
    std::printf("screen on / off: %.2f (target 0.90 or more)\n",
                rate[0] > 0 ? rate[1] / rate[0] : 0);
    fs::remove_all(folder);
    return best[0] > 0 && best[1] > 0 ? 0 : 1;
}
