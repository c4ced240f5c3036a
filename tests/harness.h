// A fresh virtual PC for each test: no terminal, the virtual clock, drive C: on a temporary
// folder that is also the current directory, and a program end that returns to the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/board.h"

struct TestMachine {
    std::string folder; // host folder of the current directory (and of drive C:)
    MachineSettings settings;
};

// Starts a machine; `clock` is the virtual time of day "HH:MM:SS". Files for the program go in
// folder (see writeFile). Keeps the previous test's folder from leaking into this one.
TestMachine& startTestMachine(const std::vector<std::string>& words = {},
                              const std::string& clock = "12:00:00",
                              VideoKind video = VideoKind::Vga);
void writeFile(const std::string& name, const std::string& bytes); // into the test folder

// Runs fn as a program: returns its exit code, or -1 if fn returned without ending the program.
int runAsProgram(const std::function<void()>& fn);

// The screen as text: row r (1-based) of the active text segment, code page 437 drawn as UTF-8.
std::string screenRow(int row);
std::uint8_t screenChar(int column, int row); // code page byte
std::uint8_t screenAttr(int column, int row);
std::string screenText(); // every row, trailing blanks kept, joined with '\n'

// Runs a shell command; what it printed on standard output.
std::string commandOutput(const std::string& command);
// A file's bytes, whole; empty when it cannot be read.
std::string readFile(const std::string& path);
// The screen an independent terminal emulator (pyte, through tests/tools/caller_screen.py) shows
// after `stream` in `encoding` ("cp437" for a BBS terminal, "utf-8"): the 25 rows, "--", then
// each row's attributes. pyteMissing() says why it cannot, for a fixture's SetUp to fail on.
std::string emulatorScreen(const std::string& encoding, const std::string& stream);
std::string pyteMissing();
// The test process's own scratch folder, made before any test runs and removed once the process
// has gone, however it ended (a time limit's kill included), with every tmux server whose socket
// lies in it ended first. The temporary folder (TMPDIR), the runtime folder (XDG_RUNTIME_DIR) and
// tmux's socket folder (TMUX_TMPDIR) of this process and of every program it starts lie in it,
// so nothing a test does meets what else runs on the machine.
const std::string& scratchFolder();
// A path in the scratch folder that is never made: for a test of what a missing path does.
std::string absentPath(const std::string& name);

// A test that needs a tool (tmux, script) skips where it is missing; under CI (CI=true) it fails
// instead, so that a missing tool shows rather than a test quietly not running.
bool toolMissing(const std::string& tool);
bool underCi();
#define SKIP_WITHOUT_TOOL(tool)                                                                    \
    do {                                                                                           \
        if (toolMissing(tool)) {                                                                   \
            if (underCi()) FAIL() << tool << " is not installed (under CI a skip fails)";          \
            GTEST_SKIP() << tool << " is not installed";                                           \
        }                                                                                          \
    } while (false)

// A command to a tmux server of the test's own (tmux -L server, its socket in the scratch
// folder), in a UTF-8 locale; what it printed, standard error included.
std::string tmuxCommand(const std::string& server, const std::string& args);
// The rows of a tmux pane as drawn, padded or cut to `rows`.
std::vector<std::string> tmuxRows(const std::string& server, const std::string& target,
                                  std::size_t rows = 25);
