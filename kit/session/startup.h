// Session start-up and shut-down.
#pragma once

#include <string_view>

void doorInit(std::string_view fileName);
void doorExitRoutine();
// The program record's credit lines (DoorProgram::credit), one line each; none without one.
void showCredits();
// The kit modules' own initialisers, in program-start order (UART, port, utilities, ANSI), and
// the session record and keyword hook emptied. doorMain runs it before the door, and a call of
// the door's own then does nothing; a door run without doorMain (a test) calls it first.
void kitModulesInit();
