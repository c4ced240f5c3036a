// Session start-up and shut-down.
#pragma once

#include <cstdint>
#include <string_view>

void doorInit(std::string_view fileName);
void doorExitRoutine();
void showCredits();
// The port a remote session uses: the drop file's, or COM1 when the drop file names none
// (PCBOARD.SYS of PCBoard 12 carries no port).
std::uint8_t callerPort();
// The kit modules' own initialisers, in program-start order (UART, port, utilities, ANSI).
void kitModulesInit();
