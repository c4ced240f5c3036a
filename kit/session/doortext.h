// The door text device: a text-file variable whose output reaches the caller and the local screen
// one doorWrite per character, and whose input reads a line from the local keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/session/session.h"

void assignDoorText(DoorTextFile& file);
std::uint16_t doorTextOpen(DoorTextFile& file);
std::uint16_t doorTextOutput(DoorTextFile& file);
std::uint16_t doorTextInput(DoorTextFile& file);
std::uint16_t doorTextNothing(DoorTextFile& file);

// The run time's operations on such a variable.
void doorTextRewrite(DoorTextFile& file);                      // open for output
void doorTextReset(DoorTextFile& file);                        // open for input
void doorTextWrite(DoorTextFile& file, std::string_view text); // one write statement
void doorTextWriteLine(DoorTextFile& file, std::string_view text = {});
void doorTextReadLine(DoorTextFile& file, PString<255>& line);

// Formatted writes, as a door writes to any text file: doorText << "Calls: " << 42 << doorEndl.
struct DoorTextLineEnd {};
inline constexpr DoorTextLineEnd doorEndl{};
DoorTextFile& operator<<(DoorTextFile& file, std::string_view text);
DoorTextFile& operator<<(DoorTextFile& file, char c);
DoorTextFile& operator<<(DoorTextFile& file, long long n);
DoorTextFile& operator<<(DoorTextFile& file, int n);
DoorTextFile& operator<<(DoorTextFile& file, unsigned n);
DoorTextFile& operator<<(DoorTextFile& file, DoorTextLineEnd);
