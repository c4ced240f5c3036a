// The sysop's terminal: draws video memory as the PC shows it and puts the terminal's keys, as PC
// keys (keys.h), into the BIOS keyboard. Used by the machine only.
#pragma once

#include <string>

// Takes the terminal (empty device: the controlling terminal on stdin/stdout). False when the
// device is not a terminal, with the reason in `why`.
bool terminalOpen(const std::string& device, std::string& why);
// Whether the terminal type in TERM can draw the PC's screen: it must place the cursor. False with
// the reason in `why`.
bool terminalTypeCanDraw(std::string& why);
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
