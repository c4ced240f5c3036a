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
// A command to a tmux server of the test's own (tmux -L server), in a UTF-8 locale; what it
// printed, standard error included.
std::string tmuxCommand(const std::string& server, const std::string& args);
// The rows of a tmux pane as drawn, padded or cut to `rows`.
std::vector<std::string> tmuxRows(const std::string& server, const std::string& target,
                                  std::size_t rows = 25);
