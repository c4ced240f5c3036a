// The sysop's terminal: draws video memory as the PC shows it and turns the terminal's keys into
// PC keys. Used by the machine only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Takes the terminal (empty device: the controlling terminal on stdin/stdout). False when the
// device is not a terminal, with the reason in `why`.
bool terminalOpen(const std::string& device, std::string& why);
// Gives the terminal back as it was: normal mode, main screen, cursor. Safe to call twice.
void terminalClose();
bool terminalIsOpen();
int terminalInputFd();
// Draws what changed in video memory since the last call, and places the cursor.
void terminalPresent();
// Reads what the terminal sent and puts the decoded keys into the BIOS keyboard queue.
// False when the terminal has gone (end of file or an error).
bool terminalReadKeys();
void terminalBell();
// Around a child program: hand the terminal back, then take it again and redraw everything.
void terminalSuspend();
void terminalResume();

// Key decoding on its own, for tests: the PC keys (ASCII, scan) of a byte string as a terminal
// sends it. A lone escape at the end stays 27 only when `final` is true.
struct PcKey {
    std::uint8_t ascii, scan;
    bool operator==(const PcKey&) const = default;
};
std::vector<PcKey> terminalDecodeKeys(const std::string& bytes, bool final = true);
