// The test machine: a fresh virtual PC per test on a temporary folder.
#include "harness.h"

#include <unistd.h>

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

TestMachine current;

void removeFolder() {
    if (current.folder.empty()) return;
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(current.folder, ignored);
    current.folder.clear();
}

std::string newFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "statsdoor-test-XXXXXX").string();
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
