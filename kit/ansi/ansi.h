// The ANSI interpreter for the local screen, and the ANSI music player behind it.
#pragma once

#include <cstdint>
#include <string_view>

enum class AnsiState : std::uint8_t { Text, AfterEscape, InSequence };

void ansiInit();                     // banner line, music defaults, state Text
void ansiWrite(std::string_view text); // interprets text on the local console
AnsiState ansiCurrentState();          // for tests

void musicReset();
void ansiPlay(std::string_view music); // blocks while it plays
