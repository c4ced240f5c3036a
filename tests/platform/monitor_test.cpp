// The sysop's screens away from the door: a door without a terminal (--console=none) whose sysop
// attaches from a terminal of their own (--attach), in tmux; the list of running doors (--nodes);
// the monitor's socket, its folder and its removal on every way out; and a monitor or a terminal
// that does not read, neither of which holds the door back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/crt.h"
#include "platform/host/monitor.h"
#include "platform/host/terminal.h"
#include "platform/host/users.h"
#include "platform/video.h"
#include "tests/harness.h"
#include "tests/serial_fixtures.h"
#include "tests/session_fixtures.h"

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, int tenths = 100) {
    for (int i = 0; i < tenths * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string temporaryFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// A node's folder: the configuration and DOOR.SYS for a caller on COM1.
void writeNode(const std::string& folder, const std::string& caller = "John Doe") {
    fs::create_directories(folder);
    std::ofstream(folder + "/QBXINF.CTL") << "BBSTYPE DOORSYS\r\n";
    std::string doorSys = doorSysFor(1);
    doorSys.replace(doorSys.find("John Doe"), 8, caller);
    std::ofstream(folder + "/DOOR.SYS") << doorSys;
}

// The statsdoor program as a host starts it: in its node's folder, its caller on a TCP line the
// test accepts, no terminal, what it prints in a file.
struct DoorProcess {
    TcpListener listener;
    pid_t pid = -1;
    int caller = -1;
    std::string output;
    int status = -1;

    DoorProcess(const std::string& folder, const std::vector<std::string>& settings,
                const std::vector<std::string>& doorWords = {},
                const std::vector<std::string>& environment = {}) {
        output = folder + "/door.out";
        std::vector<std::string> words = {STATSDOOR_BINARY, "--console=none", "--clock=12:00:00",
                                          "--com1=tcp:127.0.0.1:" + std::to_string(listener.port)};
        words.insert(words.end(), settings.begin(), settings.end());
        if (!doorWords.empty()) words.push_back("--");
        words.insert(words.end(), doorWords.begin(), doorWords.end());
        pid = fork();
        if (pid == 0) {
            for (const std::string& variable : environment)
                putenv(const_cast<char*>(variable.c_str()));
            int null = open("/dev/null", O_RDONLY);
            int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (chdir(folder.c_str()) != 0) _exit(126);
            dup2(null, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        pollfd p{listener.fd, POLLIN, 0};
        if (poll(&p, 1, 10000) > 0) caller = listener.acceptOne();
    }
    ~DoorProcess() {
        if (running()) kill(pid, SIGKILL);
        waitForEnd();
        if (caller >= 0) close(caller);
    }
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    bool running() {
        if (pid <= 0 || status >= 0) return false;
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return true;
        status = s;
        return false;
    }
    // The wait status once the door has ended (-1 if it has not within ten seconds).
    int waitForEnd() {
        waitFor([&] { return !running(); });
        return status;
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the caller has received, up to the moment it holds `text`.
    std::string receive(const std::string& text) {
        std::string got;
        waitFor([&] {
            got += readAvailable(caller, 20);
            return got.find(text) != std::string::npos;
        });
        return got;
    }
};

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The door's side of the wire as a test peer speaks it: type, length, body.
std::string message(char type, const std::string& body = {}) {
    std::string m(1, type);
    for (int i = 0; i < 4; ++i)
        m += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    return m + body;
}

struct WireMessage {
    char type;
    std::string body;
};
std::vector<WireMessage> messagesIn(const std::string& bytes) {
    std::vector<WireMessage> out;
    std::size_t at = 0;
    while (bytes.size() - at >= 5) {
        std::size_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1 + i]))
                      << (8 * i);
        if (bytes.size() - at - 5 < length) break;
        out.push_back({bytes[at], bytes.substr(at + 5, length)});
        at += 5 + length;
    }
    return out;
}

int connectUnix(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What a peer of another user gets from the door: a process whose user id is 65534 (as the
// socket's credentials record it) but whose file-system id is still root's, so that it reaches the
// socket through the folder that keeps every other user out, and the door's own check answers.
std::string answerToAnotherUser(const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setresuid(0, 65534, 0) != 0) _exit(1);
        setfsuid(0);
        int fd = connectUnix(path);
        if (fd < 0) _exit(2);
        std::string attach = message('A');
        send(fd, attach.data(), attach.size(), MSG_NOSIGNAL); // the door may have closed already
        std::string got = readAvailable(fd, 2000);            // until the door closes
        if (write(pipeFds[1], got.data(), got.size()) < 0) _exit(4);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string answer = readAvailable(pipeFds[0], 5000);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

// --- the sysop attached through tmux --------------------------------------------------------

// A door on a TCP caller with --console=none --monitor=SOCKET, and an 80x25 tmux pane that
// attaches to it twice, each time once the test says go.
class MonitorInTmux : public ::testing::Test {
  protected:
    std::string folder, socketPath, tmuxName;
    std::unique_ptr<DoorProcess> door;

    void SetUp() override {
        SKIP_WITHOUT_TOOL("tmux");
        folder = temporaryFolder("monitor-tmux");
        ASSERT_FALSE(folder.empty());
        writeNode(folder);
        socketPath = folder + "/mon/node.sock";
        door = std::make_unique<DoorProcess>(
            folder, std::vector<std::string>{"--monitor=" + socketPath, "--log=" + logPath()});
        ASSERT_GE(door->caller, 0) << "the door did not call";
        EXPECT_NE(door->receive("Press any key to continue.").find("Press any key"),
                  std::string::npos);
        ASSERT_TRUE(waitFor([&] { return exists(socketPath); })) << readFile(door->output);

        tmuxName = "statsdoor-monitor-" + std::to_string(getpid());
        std::ofstream(folder + "/tmux.conf") << "set -g default-terminal tmux-256color\n";
        std::ofstream(folder + "/attach.sh")
            << "for n in 1 2; do\n"
            << "  read go\n"
            << "  stty -g > " << folder << "/before$n\n"
            << "  TERM=tmux-256color " << STATSDOOR_BINARY << " --attach=" << socketPath << "\n"
            << "  echo $? > " << folder << "/code$n\n"
            << "  stty -g > " << folder << "/after$n\n"
            << "  echo attach-$n-over\n"
            << "done\n"
            << "exec sleep 600\n";
        tmux("-f " + folder + "/tmux.conf new-session -d -s sysop -x 80 -y 25 'sh " + folder +
             "/attach.sh'");
    }
    void TearDown() override {
        if (!tmuxName.empty()) tmux("kill-server");
        door.reset();
        if (!folder.empty()) commandOutput("rm -rf '" + folder + "'");
    }
    std::string tmux(const std::string& args) { return tmuxCommand(tmuxName, args); }
    std::string logPath() const { return folder + "/door.log"; }
    int logged(const std::string& event) {
        std::string log = readFile(logPath());
        int count = 0;
        for (std::size_t at = 0; (at = log.find(": " + event + "\n", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    }
    std::vector<std::string> rows() { return tmuxRows(tmuxName, "sysop"); }
    std::string screen() {
        std::string all;
        for (const std::string& r : rows())
            all += r + "\n";
        return all;
    }
    bool shows(const std::string& text) {
        return waitFor([&] { return screen().find(text) != std::string::npos; });
    }
    // The caller's minutes on the status row, as the sysop sees them (-1: none shown).
    int minutesShown() {
        std::string status = rows()[24];
        if (status.size() < 72 || status.find("JOHN DOE") != 0) return -1;
        return std::atoi(status.substr(69).c_str());
    }
    std::string modes() { return trimmed(tmux("display-message -p -t sysop '#{alternate_on}'")); }
    void expectTerminalGivenBack(int attach, const std::string& line, int code = 0) {
        std::string over = "attach-" + std::to_string(attach) + "-over";
        ASSERT_TRUE(shows(over)) << screen();
        std::string joined = tmux("capture-pane -p -J -t sysop"); // the line may wrap
        EXPECT_NE(joined.find(line), std::string::npos) << joined;
        EXPECT_EQ(readFile(folder + "/code" + std::to_string(attach)), std::to_string(code) + "\n");
        std::string before = readFile(folder + "/before" + std::to_string(attach));
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(readFile(folder + "/after" + std::to_string(attach)), before); // termios
        EXPECT_EQ(modes(), "0") << "back on the main screen";
    }
};

TEST_F(MonitorInTmux, SysopAttachesChatsGivesTimeDetachesAndComesBack) {
    // Only the user's own: the socket 0600 in a folder of 0700.
    EXPECT_EQ(modeOf(socketPath), 0600u);
    EXPECT_EQ(modeOf(folder + "/mon"), 0700u);

    tmux("send-keys -t sysop Enter"); // attach
    ASSERT_TRUE(shows("Press any key to continue.")) << screen();
    EXPECT_NE(screen().find("StaTistics 4 the User"), std::string::npos) << screen();
    ASSERT_TRUE(waitFor([&] { return minutesShown() >= 0; })) << screen();
    int minutes = minutesShown();
    EXPECT_EQ(modes(), "1");
    EXPECT_EQ(readAvailable(door->caller, 100), "") << "the caller does not notice the attach";

    // A second sysop is refused while one is attached, without a terminal being taken.
    std::string second = commandOutput(std::string(STATSDOOR_BINARY) + " --attach=" + socketPath +
                                       " </dev/null 2>&1; echo code=$?");
    EXPECT_EQ(second, "statsdoor: a sysop is already attached to " + socketPath + "\ncode=1\n");
    // Another user: kept out by the folder, and refused by the door's own check when it gets in.
    if (geteuid() == 0 && !commandOutput("command -v setpriv").empty()) {
        std::string nobody = commandOutput(
            "setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(STATSDOOR_BINARY) +
            " --attach=" + socketPath + " </dev/null 2>&1; echo code=$?");
        EXPECT_EQ(nobody, "statsdoor: --attach=" + socketPath + ": " + folder +
                              "/mon: Permission denied\ncode=2\n");
        std::vector<WireMessage> answer = messagesIn(answerToAnotherUser(socketPath));
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].type, 'R');
        EXPECT_EQ(answer[0].body, "statsdoor: " + hostUserName(65534) +
                                      " may not use this door's monitor (only root may)");
    }

    // Forced chat: the sysop's text reaches the caller, the caller's the sysop's screen, as
    // glyphs only (an 8-bit CSI with a title request is ¢ and text).
    tmux("send-keys -t sysop M-c");
    EXPECT_NE(door->receive("Chat mode enabled. ESC exits.").find("Chat mode"), std::string::npos);
    ASSERT_TRUE(shows("Chat mode enabled. ESC exits.")) << screen();
    tmux("send-keys -t sysop -l 'hello caller'");
    EXPECT_NE(door->receive("caller").find("hello caller"), std::string::npos);
    door->send("hi sysop \x9b]0;pwned\x07");
    ASSERT_TRUE(shows("hi sysop ¢]0;pwned")) << screen();
    EXPECT_NE(trimmed(tmux("display-message -p -t sysop '#{pane_title}'")), "pwned");
    // Escape ends chat, once no other key follows at once (which it would take as a sequence):
    // the caller sees the normal colour, never the Escape itself, which would start a sequence
    // on its terminal.
    tmux("send-keys -t sysop Escape");
    std::string ended = door->receive("\x1b[0;37m");
    EXPECT_NE(ended.find("\x1b[0;37m"), std::string::npos);
    EXPECT_EQ(ended.find("\x1b\x1b"), std::string::npos);

    // No shell through the monitor: one line says why, and a key takes it away again.
    tmux("send-keys -t sysop M-d");
    EXPECT_NE(door->receive("stand-by....").find("Sysop dropping to Dos, please stand-by...."),
              std::string::npos);
    const std::string noShell =
        "No DOS shell: this door has no terminal (--console=none). Any key goes back.";
    ASSERT_TRUE(shows(noShell)) << screen();
    EXPECT_EQ(rows()[23].rfind(noShell, 0), 0u) << "on the window's last row";
    tmux("send-keys -t sysop Space");
    EXPECT_TRUE(waitFor([&] { return screen().find(noShell) == std::string::npos; })) << screen();
    EXPECT_NE(screen().find("Press any key to continue."), std::string::npos) << screen();
    EXPECT_NE(readFile(logPath()).find("no DOS shell: no terminal (--console=none)"),
              std::string::npos);

    // Up: two minutes more, on the status line.
    tmux("send-keys -t sysop Up");
    EXPECT_TRUE(waitFor([&] { return minutesShown() == minutes + 2; })) << screen();

    // Ctrl-] detaches; the door goes on, and the list of doors shows it.
    tmux("send-keys -t sysop C-]");
    expectTerminalGivenBack(1, "statsdoor: detached from " + socketPath + "; the door goes on");
    EXPECT_TRUE(door->running());
    // The log has both.
    EXPECT_EQ(logged("sysop attached through the monitor " + socketPath), 1) << readFile(logPath());
    EXPECT_TRUE(waitFor([&] { return logged("sysop detached from the monitor") == 1; }))
        << readFile(logPath());
    EXPECT_EQ(readAvailable(door->caller, 100), "") << "the caller does not notice the detach";
    std::string nodes =
        commandOutput(std::string(STATSDOOR_BINARY) + " --nodes=" + folder + "/mon");
    EXPECT_NE(nodes.find("John Doe"), std::string::npos) << nodes; // as the drop file wrote it
    EXPECT_NE(nodes.find(socketPath), std::string::npos) << nodes;

    // Back again: the screen as the door has it, the two minutes kept.
    tmux("send-keys -t sysop Enter");
    ASSERT_TRUE(shows("Press any key to continue.")) << screen();
    EXPECT_TRUE(waitFor([&] { return minutesShown() == minutes + 2; })) << screen();

    // The caller's key ends the door: the sysop's terminal is given back, the socket removed.
    EXPECT_EQ(logged("sysop attached through the monitor " + socketPath), 2);
    door->send("x");
    expectTerminalGivenBack(2, "statsdoor: the door at " + socketPath + " has ended");
    int status = door->waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(exists(socketPath));
    EXPECT_EQ(logged("sysop detached from the monitor"), 1) << "the door's end is no detach";
}

// A door that goes without a word (kill -9): the sysop's terminal is given back all the same.
TEST_F(MonitorInTmux, ALostDoorGivesTheTerminalBack) {
    tmux("send-keys -t sysop Enter");
    ASSERT_TRUE(shows("Press any key to continue.")) << screen();
    ASSERT_EQ(kill(door->pid, SIGKILL), 0);
    expectTerminalGivenBack(1, "statsdoor: lost the connection to the door at " + socketPath, 1);
}

// --- the list of running doors --------------------------------------------------------------

TEST(MonitorNodes, ListsEveryDoorThatAnswers) {
    std::string folder = temporaryFolder("monitor-nodes");
    ASSERT_FALSE(folder.empty());
    std::string run = folder + "/run";
    fs::create_directories(run);
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + run};
    const std::string list = "XDG_RUNTIME_DIR=" + run + " " + STATSDOOR_BINARY + " --nodes";
    // Doors started without the sysop's XDG_RUNTIME_DIR serve in the temporary folder (the
    // scratch folder's, in a test): that folder is looked in too.
    const std::string tmpFolder = scratchFolder() + "/statsdoor-" + std::to_string(geteuid());
    EXPECT_EQ(commandOutput(list), "statsdoor: no door offers a monitor in " + run +
                                       "/statsdoor or " + tmpFolder + "\n");

    writeNode(folder + "/node1");
    writeNode(folder + "/node2", "Jane Roe");
    DoorProcess one(folder + "/node1", {"--monitor=auto"}, {}, environment);
    DoorProcess two(folder + "/node2", {"--monitor=auto"}, {"/N2"}, environment);
    ASSERT_GE(one.caller, 0);
    ASSERT_GE(two.caller, 0);
    one.receive("Press any key");
    two.receive("Press any key");
    // The default folder: one socket per door, named by its process.
    const std::string sockets = run + "/statsdoor/node-";
    const std::string first = sockets + std::to_string(one.pid) + ".sock";
    const std::string second = sockets + std::to_string(two.pid) + ".sock";
    ASSERT_TRUE(waitFor([&] { return exists(first) && exists(second); }));
    EXPECT_EQ(modeOf(run + "/statsdoor"), 0700u);
    // A socket that no door serves any more is passed over.
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string stale = sockets + "1.sock";
        std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(fd);
    }

    std::stringstream out(commandOutput(list));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << out.str();
    // The columns are as wide as their widest entry, whatever other doors root's list shows.
    EXPECT_TRUE(
        std::regex_search(lines[0], std::regex("^NODE +DOOR +CALLER +TIME LEFT +RUNNING +MONITOR")))
        << lines[0];
    auto rowOf = [&](const std::string& path) {
        for (const std::string& line : lines)
            if (line.find(path) != std::string::npos) return line;
        return std::string();
    };
    std::string rowOne = rowOf(first), rowTwo = rowOf(second);
    EXPECT_TRUE(
        std::regex_search(rowOne, std::regex("^1 +statsdoor +John Doe +(30:00|29:[0-5][0-9]) ")))
        << rowOne;
    EXPECT_TRUE(
        std::regex_search(rowTwo, std::regex("^2 +statsdoor +Jane Roe +(30:00|29:[0-5][0-9]) ")))
        << rowTwo;
    for (const std::string& row : {rowOne, rowTwo})
        EXPECT_NE(row.find("  0:00:"), std::string::npos) << "how long it has run: " << row;
    commandOutput("rm -rf '" + folder + "'");
}

// Root's list looks in every user's default folder: UID/statsdoor under /run/user and
// statsdoor-UID in the temporary folder (here in folders of the test's own).
TEST(MonitorNodes, RootLooksInEveryUsersFolder) {
    std::string folder = temporaryFolder("monitor-users");
    ASSERT_FALSE(folder.empty());
    for (const char* made : {"run/1000", "run/0", "run/sysop", "temp/statsdoor-1000",
                             "temp/statsdoor-", "temp/statsdoor-x1", "temp/other"})
        fs::create_directories(folder + "/" + made);
    EXPECT_EQ(monitorUsersFolders(folder + "/run", folder + "/temp"),
              (std::vector<std::string>{folder + "/run/0/statsdoor", folder + "/run/1000/statsdoor",
                                        folder + "/temp/statsdoor-1000"}));
    EXPECT_TRUE(monitorUsersFolders(folder + "/none", folder + "/none").empty());
    commandOutput("rm -rf '" + folder + "'");
}

// A socket listening at `path`, as a door's.
int listenUnix(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Doors of the test's own on listening sockets: each answers a query with its node's fields,
// but only once `together` of them have been asked, until `stop` is readable or closed. What
// they were sent is returned.
std::string serveFakeDoors(const std::vector<int>& listening, std::size_t together, int stop) {
    std::vector<pollfd> fds{{stop, POLLIN, 0}};
    for (int fd : listening)
        fds.push_back({fd, POLLIN, 0});
    std::vector<int> asked;
    std::string got;
    for (;;) {
        if (poll(fds.data(), fds.size(), 5000) <= 0 || fds[0].revents != 0) break;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (i <= listening.size()) {
                int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
                continue;
            }
            char buffer[256];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            if (n > 0 && buffer[0] == 'Q') asked.push_back(fds[i].fd);
            if (n <= 0 || buffer[0] == 'Q') fds[i].events = 0;
        }
        if (asked.size() >= together) {
            for (std::size_t i = 0; i < asked.size(); ++i) {
                std::string info = message('I', "node=" + std::to_string(i + 1) +
                                                    "\ncaller=FAKE\nrunning=1\npid=1\n");
                send(asked[i], info.data(), info.size(), MSG_NOSIGNAL);
                close(asked[i]);
            }
            asked.clear();
            together = 0;
        }
    }
    for (std::size_t i = 1 + listening.size(); i < fds.size(); ++i)
        close(fds[i].fd);
    return got;
}

// Doors that answer only once all have been asked: asked one at a time, none would.
TEST(MonitorNodes, AsksEveryDoorAtOnce) {
    std::string folder = temporaryFolder("monitor-at-once");
    ASSERT_FALSE(folder.empty());
    std::string doors = folder + "/doors";
    ASSERT_EQ(mkdir(doors.c_str(), 0700), 0);
    std::vector<int> listening;
    for (int n = 1; n <= 6; ++n)
        listening.push_back(listenUnix(doors + "/node-" + std::to_string(n) + ".sock"));
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::thread served([&] { serveFakeDoors(listening, listening.size(), stop[0]); });
    std::string out =
        commandOutput(std::string(STATSDOOR_BINARY) + " --nodes=" + doors + " 2>&1; echo code=$?");
    close(stop[1]);
    served.join();
    close(stop[0]);
    for (int fd : listening)
        close(fd);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8) << out; // the header, six, the code
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(out.find("FAKE    -          0:00:01  " + doors + "/node-"), std::string::npos)
            << out;
    EXPECT_NE(out.find("\ncode=0\n"), std::string::npos) << out;
    commandOutput("rm -rf '" + folder + "'");
}

// --nodes and --attach look only in a folder of the sysop's own (root: of the user whose doors
// it holds) that nobody else may enter, and only at doors of that folder's owner or root:
// another user's folder or door could show a screen of his own and read what the sysop types.
TEST(MonitorNodes, LookOnlyInTheUsersOwnFolderAtItsOwnersDoors) {
    std::string folder = temporaryFolder("monitor-look");
    ASSERT_FALSE(folder.empty());
    struct Row {
        const char* name;
        std::string doors;          // the folder looked in
        std::function<void()> make; // it, before the door listens there
        uid_t doorUser;             // the user the door runs as
        std::string why;            // the refusal after "statsdoor: --SETTING: "
        bool folderRefused;         // exit 2 for --nodes too
    };
    std::vector<Row> rows = {
        {"open to others", folder + "/open",
         [&] {
             mkdir((folder + "/open").c_str(), 0700);
             chmod((folder + "/open").c_str(), 0755);
         },
         geteuid(),
         "the folder " + folder +
             "/open is open to others (mode 0755); it must be its owner's "
             "alone (0700), or enterable by its group only (0750)",
         true},
        {"a link", folder + "/link",
         [&] {
             mkdir((folder + "/real").c_str(), 0700);
             fs::create_directory_symlink(folder + "/real", folder + "/link");
         },
         geteuid(), folder + "/link is not a folder", true},
    };
    if (geteuid() == 0)
        rows.push_back({"a door that is not the folder's owner's", folder + "/theirs",
                        [&] {
                            mkdir((folder + "/theirs").c_str(), 0700);
                            ASSERT_EQ(chown((folder + "/theirs").c_str(), 65534, 65534), 0);
                        },
                        12345,
                        "the door at " + folder + "/theirs/node.sock runs as " +
                            hostUserName(12345) + ", not as the folder's owner (" +
                            hostUserName(65534) + ") or root",
                        false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.make();
        std::string path = row.doors + "/node.sock";
        int stop[2], told[2];
        ASSERT_EQ(pipe(stop), 0);
        ASSERT_EQ(pipe(told), 0);
        // The door in a process of its user's; what it was sent comes back through a pipe.
        pid_t door = fork();
        if (door == 0) {
            close(stop[1]);
            close(told[0]);
            if (row.doorUser != geteuid()) {
                if (setresuid(0, row.doorUser, 0) != 0) _exit(1);
                setfsuid(0); // into the folder that keeps every other user out
            }
            int fd = listenUnix(path);
            if (fd < 0) _exit(2);
            if (write(told[1], "+", 1) != 1) _exit(3);
            std::string got = serveFakeDoors({fd}, 1, stop[0]);
            if (write(told[1], got.data(), got.size()) < 0) _exit(4);
            _exit(0);
        }
        close(stop[0]);
        close(told[1]);
        char ready = 0;
        ASSERT_EQ(read(told[0], &ready, 1), 1);
        std::string nodes = commandOutput(std::string(STATSDOOR_BINARY) + " --nodes=" + row.doors +
                                          " 2>&1; echo code=$?");
        std::string attach = commandOutput(std::string(STATSDOOR_BINARY) + " --attach=" + path +
                                           " </dev/null 2>&1; echo code=$?");
        close(stop[1]);
        std::string got = readAvailable(told[0], 5000);
        close(told[0]);
        waitpid(door, nullptr, 0);
        if (row.folderRefused)
            EXPECT_EQ(nodes, "statsdoor: --nodes=" + row.doors + ": " + row.why + "\ncode=2\n");
        else
            EXPECT_EQ(nodes, "statsdoor: --nodes=" + row.doors + ": " + row.why +
                                 "\nstatsdoor: no door offers a monitor in " + row.doors +
                                 "\ncode=1\n");
        EXPECT_EQ(attach, "statsdoor: --attach=" + path + ": " + row.why + "\ncode=2\n");
        EXPECT_EQ(got, "") << "the door was asked, or sent the sysop's keys";
    }
    commandOutput("rm -rf '" + folder + "'");
}

// --- the socket's place and its end ----------------------------------------------------------

// The socket goes with the door, however it ends.
TEST(MonitorSocket, IsRemovedOnEveryWayOut) {
    struct Row {
        const char* name;
        std::function<void(DoorProcess&)> end;
        bool bySignal;
        int expected; // exit code, or the signal
    };
    const Row rows[] = {
        {"the caller's key", [](DoorProcess& d) { d.send("x"); }, false, 0},
        {"SIGTERM", [](DoorProcess& d) { kill(d.pid, SIGTERM); }, false, 143},
        {"SIGINT", [](DoorProcess& d) { kill(d.pid, SIGINT); }, false, 130},
        {"a hangup", [](DoorProcess& d) { kill(d.pid, SIGHUP); }, false, 0},
        {"a crash", [](DoorProcess& d) { kill(d.pid, SIGSEGV); }, true, SIGSEGV},
        {"an abort", [](DoorProcess& d) { kill(d.pid, SIGABRT); }, true, SIGABRT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = temporaryFolder("monitor-end");
        writeNode(folder);
        std::string path = folder + "/mon/node.sock";
        DoorProcess door(folder, {"--monitor=" + path});
        ASSERT_GE(door.caller, 0);
        door.receive("Press any key");
        ASSERT_TRUE(waitFor([&] { return exists(path); }));
        row.end(door);
        int status = door.waitForEnd();
        if (row.bySignal) {
            // The signal goes on to do what it did before: end the program, or, under the
            // sanitizers, have them report and exit.
            bool sanitizer = WIFEXITED(status) && WEXITSTATUS(status) != 0;
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == row.expected) || sanitizer)
                << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.expected) << status;
        }
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(exists(folder + "/mon"));
        commandOutput("rm -rf '" + folder + "'");
    }
    // A run-time error (the figures file Door.sys is missing; the drop file is elsewhere).
    std::string folder = temporaryFolder("monitor-end");
    writeNode(folder + "/drop");
    std::ofstream(folder + "/QBXINF.CTL") << "BBSTYPE DOORSYS\r\n";
    DoorProcess door(folder, {"--monitor=" + folder + "/mon/node.sock"}, {"/P" + folder + "/drop"});
    int status = door.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << readFile(door.output);
    EXPECT_NE(readFile(door.output).find("Runtime error"), std::string::npos);
    EXPECT_TRUE(exists(folder + "/mon"));
    EXPECT_FALSE(exists(folder + "/mon/node.sock"));
    commandOutput("rm -rf '" + folder + "'");
}

// A folder that others may enter or that is not the user's, or a path that is taken, is refused
// before the door starts; a socket that no door serves any more is taken over.
TEST(MonitorSocket, TakesOnlyAPlaceOfTheUsersOwn) {
    std::string folder = temporaryFolder("monitor-place");
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/open");
    chmod((folder + "/open").c_str(), 0755);
    fs::create_directories(folder + "/theirs");
    chmod((folder + "/theirs").c_str(), 0700);
    bool chowned = chown((folder + "/theirs").c_str(), 65534, 65534) == 0;
    fs::create_directories(folder + "/own");
    chmod((folder + "/own").c_str(), 0700);
    std::ofstream(folder + "/own/file") << "x";
    fs::create_symlink(folder + "/own", folder + "/link");
    // A socket that a live process serves.
    int live = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string served = folder + "/own/served.sock";
    std::strncpy(a.sun_path, served.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(live, 1), 0);

    struct Row {
        std::string path;
        std::string why; // the refusal after "statsdoor: --monitor=PATH: "
    };
    std::vector<Row> rows = {
        {folder + "/open/n.sock", "the folder " + folder +
                                      "/open is open to others (mode 0755); it must be its "
                                      "owner's alone (0700), or enterable by its group only "
                                      "(0750)"},
        {folder + "/link/n.sock", folder + "/link is not a folder"},
        // A typo: only the socket's own folder is made, never the folders above it.
        {folder + "/typo/mon/n.sock",
         "cannot make the folder " + folder + "/typo/mon: No such file or directory"},
        {folder + "/own/file", folder + "/own/file exists and is not a socket"},
        {served, "a door already serves " + served},
        {folder + "/" + std::string(120, 'x'), "longer than a socket's path may be (107 bytes)"},
    };
    if (chowned && geteuid() != 65534)
        rows.push_back({folder + "/theirs/n.sock", "the folder " + folder + "/theirs belongs to " +
                                                       hostUserName(65534) + ", not to " +
                                                       hostUserName(geteuid())});
    const std::string door = std::string("cd " STATSDOOR_SOURCE_DIR "/samples/local && ") +
                             STATSDOOR_BINARY + " --console=none --clock=23:45:00 ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string out =
            commandOutput(door + "--monitor=" + row.path + " </dev/null 2>&1; echo code=$?");
        EXPECT_EQ(out, "statsdoor: --monitor=" + row.path + ": " + row.why + "\ncode=2\n");
    }
    EXPECT_TRUE(exists(served));
    EXPECT_FALSE(exists(folder + "/typo"));

    // Left by a door that has gone: replaced, and removed when this door ends.
    std::string stale = folder + "/own/stale.sock";
    std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
    int dead = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(dead);
    EXPECT_EQ(commandOutput(door + "--monitor=" + stale + " </dev/null 2>&1; echo code=$?"),
              "code=0\n");
    EXPECT_FALSE(exists(stale));
    close(live);
    commandOutput("rm -rf '" + folder + "'");
}

// Connections that never say what they want hold no place for long, and the last place is kept
// for a sysop who attaches: a hundred of them cannot lock him out.
TEST(MonitorSocket, ConnectionsThatSayNothingCannotLockTheSysopOut) {
    TestMachine& m = startTestMachine();
    std::string path = m.folder + "/mon/node.sock";
    m.settings.monitor = path;
    machineStart(m.settings, {});
    // A connection that does not wait while the door's backlog is full: the door takes it at a
    // machine point.
    auto connectWhenTaken = [&] {
        int fd = -1;
        waitFor([&] {
            crtKeyPressed();
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd);
            fd = -1;
            return false;
        });
        return fd;
    };
    std::vector<int> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(connectWhenTaken());
        ASSERT_GE(silent.back(), 0);
    }
    int sysop = connectWhenTaken();
    ASSERT_GE(sysop, 0);
    std::string attach = message('A');
    ASSERT_EQ(write(sysop, attach.data(), attach.size()), static_cast<ssize_t>(attach.size()));
    std::string got;
    EXPECT_TRUE(waitFor([&] {
        crtKeyPressed();
        got += readAvailable(sysop, 1);
        std::vector<WireMessage> messages = messagesIn(got);
        return !messages.empty();
    }));
    std::vector<WireMessage> messages = messagesIn(got);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().type, 'F') << messages.front().body;
    // Every silent one is closed, by the door at once or once its time to speak has passed.
    for (int fd : silent) {
        EXPECT_TRUE(waitFor([&] {
            crtKeyPressed();
            char buffer[256];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            }
            return n == 0;
        }));
        close(fd);
    }
    close(sysop);
}

// --- a monitor that does not read
// --------------------------------------------------------------

// A test machine that serves a monitor in its own folder, and a monitor that has asked to
// attach; -1 when it could not connect.
int startMachineWithAMonitorAttached() {
    TestMachine& m = startTestMachine();
    std::string path = m.folder + "/mon/node.sock";
    m.settings.monitor = path;
    machineStart(m.settings, {});
    int peer = connectUnix(path);
    std::string attach = message('A');
    if (peer >= 0 &&
        write(peer, attach.data(), attach.size()) != static_cast<ssize_t>(attach.size()))
        close(peer), peer = -1;
    return peer;
}

// A monitor that reads nothing while the screen changes for a second holds nothing up, and when
// it reads it gets a few frames and then the screen as it is, not every step on the way.
TEST(MonitorFrames, AMonitorThatDoesNotReadGetsTheLatestScreen) {
    int peer = startMachineWithAMonitorAttached();
    ASSERT_GE(peer, 0);

    // The screen changes at every line for a second: some sixty frames' worth.
    int lines = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        crtWriteLine("line " + std::to_string(++lines));
        crtKeyPressed(); // a machine point, as a door's key test
    }
    crtWrite("the end");
    // Now the monitor reads: what waited, then what the door sends once it can.
    std::string got;
    std::vector<WireMessage> frames;
    auto lastFrameIsTheScreen = [&] {
        got += readAvailable(peer, 10);
        crtKeyPressed();
        frames.clear();
        for (const WireMessage& w : messagesIn(got))
            if (w.type == 'F') frames.push_back(w);
        if (frames.empty() || frames.back().body.size() != 8 + 80 * 25 * 2) return false;
        return std::memcmp(frames.back().body.data() + 8, videoSegmentMemory(videoColourSegment),
                           80 * 25 * 2) == 0;
    };
    EXPECT_TRUE(waitFor(lastFrameIsTheScreen)) << frames.size() << " frames";
    EXPECT_LE(frames.size(), 8u) << "frames queued for a monitor that did not read";
    close(peer);
}

// An attached monitor that reads everything gets a frame when the screen changes, at most about
// sixty a second while output streams, and none while nothing changes.
TEST(MonitorFrames, ComeWithChangesAndAtMostSixtyASecond) {
    int peer = startMachineWithAMonitorAttached();
    ASSERT_GE(peer, 0);
    std::string got;
    auto frames = [&] {
        got += readAvailable(peer, 0);
        std::vector<WireMessage> messages = messagesIn(got);
        return std::count_if(messages.begin(), messages.end(),
                             [](const WireMessage& w) { return w.type == 'F'; });
    };
    ASSERT_TRUE(waitFor([&] {
        crtKeyPressed();
        return frames() == 1;
    })) << "the screen on attaching";

    // Output streams for a second of the host's clock: every line changes the screen.
    int lines = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        crtWriteLine("line " + std::to_string(++lines));
        crtKeyPressed();
        frames();
    }
    // The program waits: the last screen goes out at once.
    for (int i = 0; i < 50; ++i)
        crtKeyPressed();
    long streamed = frames() - 1;
    EXPECT_GE(streamed, 2) << lines << " lines";
    EXPECT_LE(streamed, 75) << lines << " lines";

    // A quiet spell of waiting: the screen is as it was, and no frame comes.
    for (int i = 0; i < 300; ++i)
        crtKeyPressed();
    machineDelay(3000);
    for (int i = 0; i < 300; ++i)
        crtKeyPressed();
    EXPECT_EQ(frames() - 1, streamed) << "frames of a screen that did not change";
    close(peer);
}

// A door without a terminal has a keyboard while a sysop is attached, and only then: a local
// session that waits for a key can get one from the monitor.
TEST(MonitorKeyboard, IsPresentWhileASysopIsAttached) {
    TestMachine& m = startTestMachine();
    std::string path = m.folder + "/mon/node.sock";
    m.settings.monitor = path;
    machineStart(m.settings, {});
    EXPECT_FALSE(machineKeyboardPresent());
    int peer = connectUnix(path);
    ASSERT_GE(peer, 0);
    std::string attach = message('A');
    ASSERT_EQ(write(peer, attach.data(), attach.size()), static_cast<ssize_t>(attach.size()));
    EXPECT_TRUE(waitFor([] {
        crtKeyPressed();
        return machineKeyboardPresent();
    }));
    close(peer);
    EXPECT_TRUE(waitFor([] {
        crtKeyPressed();
        return !machineKeyboardPresent();
    }));
}

// --- a terminal that does not read
// ------------------------------------------------------------

// The sysop's terminal behind a link that takes nothing for a while (an ssh session that
// stalls): the program's output goes on all the same, and once the terminal reads again it gets
// the screen as it is then.
TEST(SlowTerminal, DoesNotHoldTheProgramBack) {
    TestMachine& m = startTestMachine();
    std::string savedTerm = std::getenv("TERM") != nullptr ? std::getenv("TERM") : "";
    setenv("TERM", "xterm-256color", 1);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    m.settings.console = ConsoleKind::Device;
    m.settings.consoleDevice = ptsname(master);
    machineStart(m.settings, {});
    ASSERT_EQ(machineConsole(), ConsoleKind::Device);

    // Nobody reads the terminal while the screen changes for a second; should the program stall
    // on it, the terminal is read after ten seconds so that the test ends.
    std::atomic<bool> finished{false}, rescued{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char buffer[4096];
        while (!finished) {
            rescued = true;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) break;
        }
    });
    int lines = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        crtWriteLine("line " + std::to_string(++lines));
        crtKeyPressed();
    }
    crtWrite("the end");
    finished = true;
    watchdog.join();
    EXPECT_FALSE(rescued) << "the program waited for the terminal";

    // The terminal reads again: the last screen comes, with what was written last.
    std::string drawn;
    EXPECT_TRUE(waitFor([&] {
        drawn += readAvailable(master, 10);
        crtKeyPressed(); // the machine's idle wait, where the rest goes out
        return drawn.find("the end") != std::string::npos;
    })) << drawn.size()
        << " bytes";
    terminalClose();
    close(master);
    setenv("TERM", savedTerm.c_str(), 1);
}

} // namespace
