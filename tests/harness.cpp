// The test machine: a fresh virtual PC per test on a temporary folder.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/crt.h"
#include "platform/video.h"

namespace {

// Ends the tmux servers whose sockets lie in the folder and removes it.
void sweep(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::path sockets =
        std::filesystem::path(folder) / ("tmux-" + std::to_string(getuid()));
    for (const auto& entry : std::filesystem::directory_iterator(sockets, ignored)) {
        pid_t child = fork();
        if (child == 0) {
            execlp("tmux", "tmux", "-S", entry.path().c_str(), "kill-server", nullptr);
            _exit(127);
        }
        if (child > 0) waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(folder, ignored);
}

// Made at start-up, before any test: the folder, the environment that points into it, and the
// watchman, a process of its own session that waits until every holder of the pipe's write end
// (this process, and what it forked without running another program) has gone, then sweeps.
std::string makeScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/statsdoor-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    std::string run = pattern + "/run";
    mkdir(run.c_str(), 0700);
    setenv("TMPDIR", pattern.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("TMUX_TMPDIR", pattern.c_str(), 1);
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_t starter = fork(); // the watchman is no child of this process: no wait ever meets it
    if (starter == 0) {
        if (fork() != 0) _exit(0);
        close(alive[1]);
        setsid(); // a kill of the test's group or session leaves it to sweep
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(null, fd);
        if (chdir("/") != 0) _exit(1);
        char byte;
        ssize_t got;
        do
            got = read(alive[0], &byte, 1);
        while (got != 0 && (got > 0 || errno == EINTR));
        sweep(pattern);
        _exit(0);
    }
    if (starter > 0) waitpid(starter, nullptr, 0);
    close(alive[0]); // the write end stays open here until this process ends
    return pattern;
}

const std::string scratch = makeScratchFolder();

TestMachine current;

void removeFolder() {
    if (current.folder.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path(scratch, ignored);
    std::filesystem::remove_all(current.folder, ignored);
    current.folder.clear();
}

std::string newFolder() {
    std::string pattern = scratch + "/machine-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

std::uint32_t secondsOf(const std::string& clock) {
    unsigned h = 0, m = 0, s = 0;
    char tail = 0;
    if (std::sscanf(clock.c_str(), "%u:%u:%u%c", &h, &m, &s, &tail) != 3 || h > 23 || m > 59 ||
        s > 59)
        throw std::invalid_argument("not a time of day: " + clock);
    return h * 3600 + m * 60 + s;
}

const std::uint8_t* cell(int column, int row) {
    if (column < 1 || row < 1 || column > crtScreenColumns() || row > crtScreenRows())
        return nullptr;
    const std::uint8_t* memory = videoSegmentMemory(videoActiveSegment());
    return memory + ((row - 1) * crtScreenColumns() + (column - 1)) * 2;
}

} // namespace

const std::string& scratchFolder() {
    return scratch;
}

std::string absentPath(const std::string& name) {
    return scratch + "/absent/" + name;
}

bool toolMissing(const std::string& tool) {
    return commandOutput("command -v " + tool).empty();
}

bool underCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TestMachine& startTestMachine(const std::vector<std::string>& words, const std::string& clock,
                              VideoKind video) {
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) cleanupRegistered = std::atexit(removeFolder) == 0;
    removeFolder();
    current = TestMachine{};
    current.folder = newFolder();
    std::filesystem::current_path(current.folder);
    current.settings.console = ConsoleKind::None;
    current.settings.video = video;
    current.settings.virtualClock = true;
    current.settings.clockStart = secondsOf(clock);
    current.settings.driveC = current.folder;
    machineSetThrowOnEnd(true);
    machineStart(current.settings, words);
    return current;
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = std::filesystem::path(current.folder) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int runAsProgram(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ProgramEnded& end) {
        return end.code;
    }
    return -1;
}

std::string screenRow(int row) {
    std::string out;
    for (int column = 1; column <= crtScreenColumns(); ++column) {
        const std::uint8_t* c = cell(column, row);
        if (c == nullptr) break;
        cp437::appendUtf8(out, cp437::glyphs[c[0]]);
    }
    return out;
}

std::uint8_t screenChar(int column, int row) {
    const std::uint8_t* c = cell(column, row);
    return c != nullptr ? c[0] : 0;
}

std::uint8_t screenAttr(int column, int row) {
    const std::uint8_t* c = cell(column, row);
    return c != nullptr ? c[1] : 0;
}

std::string screenText() {
    std::string out;
    for (int row = 1; row <= crtScreenRows(); ++row) {
        if (row > 1) out += '\n';
        out += screenRow(row);
    }
    return out;
}

std::string emulatorScreen(const std::string& encoding, const std::string& stream) {
    std::string name = scratchFolder() + "/caller-stream-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    close(fd);
    std::ofstream(name, std::ios::binary) << stream;
    std::string screen =
        commandOutput("/usr/bin/python3 " STATSDOOR_SOURCE_DIR "/tests/tools/caller_screen.py " +
                      encoding + " " + name + " 2>&1");
    unlink(name.c_str());
    return screen;
}

std::string pyteMissing() {
    if (commandOutput("/usr/bin/python3 -c 'import pyte' 2>&1 && echo ok") == "ok\n") return "";
    return "pyte is needed: tools/setup installs python3-pyte";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string tmuxCommand(const std::string& server, const std::string& args) {
    return commandOutput("LC_ALL=C.UTF-8 tmux -L " + server + " " + args + " 2>&1");
}

std::vector<std::string> tmuxRows(const std::string& server, const std::string& target,
                                  std::size_t rows) {
    std::vector<std::string> out;
    std::stringstream in(tmuxCommand(server, "capture-pane -p -t " + target));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    out.resize(rows);
    return out;
}
