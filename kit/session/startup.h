// Session start-up and shut-down.
#pragma once

#include <string_view>

void doorInit(std::string_view fileName);
void doorExitRoutine();
void showCredits();
// The kit modules' own initialisers, in program-start order (UART, port, utilities, ANSI).
void kitModulesInit();
