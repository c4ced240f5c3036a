// The statistics door: one screen of the caller's account figures.
#pragma once

#include "kit/session/doormain.h"

// The program record: its name, usage text, credit lines and version (help title and status
// name the kit's).
extern const DoorProgram statsDoorProgram;

// The program: kit start-up, the screen, one key, exit code 0 (never returns).
[[noreturn]] void statsDoorMain();
void showStatistics();
void pressAnyKey();
