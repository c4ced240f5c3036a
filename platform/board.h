// The board of the virtual PC: reads the machine's settings, prints their help, decides the
// sysop's console and wires the devices (video, console, speaker, DOS, serial side, terminal)
// onto the machine's core. Nothing below it includes it: only programs and tests build a machine.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

struct SettingsParse {
    enum class Outcome { Run, Help, Version, Refused } outcome = Outcome::Run;
    MachineSettings settings;
    std::vector<std::string> programWords; // the DOS command line
    std::string error;                     // with Refused: one line saying which and why
    // With Refused, from every word of the line: the --log to note the refusal in, and whether
    // a line uses stdio (whose caller standard error may be).
    std::string refusalLog;
    bool stdioLine = false;
    bool byHand = false; // --by-hand: standard error is the sysop's, stdio line or not
};

// Splits argv into the machine's own --name=value settings and the program's words.
SettingsParse machineParseSettings(int argc, char** argv);
// A refused setting: logged where the line's --log says, and one line on standard error unless
// that is the caller's line. Returns the exit code, 2.
int machineRefuse(const SettingsParse& parse);
// Text of --help: every machine setting; the program appends its own command line.
std::string machineSettingsHelp();

// Builds the machine. A test passes ConsoleKind::None and a virtual clock. A second call tears
// the previous machine down first (serial lines shut, terminal given back, hooks dropped), so a
// test process can build as many machines as it likes.
void machineStart(const MachineSettings& settings, std::vector<std::string> programWords);
