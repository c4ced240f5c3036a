// The drop-file dispatch, what the readers share and the information window (the host types
// and the readers are in hosttypes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/dropfiles/hosttypes.h"
#include "kit/session/session.h"
#include "platform/dos.h"

void loadDropFile(BbsType type);
[[noreturn]] void dropFileError(std::string_view message);

struct SplitName {
    PString<255> first, last;
};
SplitName splitNameJoined(std::string_view text, bool upCase = false);
SplitName splitNameAtBlank(std::string_view text);

// PCBoard 12 keeps its times as BASIC single-precision numbers (4 bytes, file order).
double mbfSingleToDouble(const std::uint8_t (&bytes)[4]);
// Minutes left, 0 to 255, from the time values of the record readPcboard12 has read.
std::uint8_t pcboardMinutesLeft();

void showSystemInfo();

// What the readers share.
std::string dropFilePath(std::string_view name); // dropPath, then the name
// Opens a text drop file; a file that cannot be opened ends the program with the message.
void dropFileOpenText(TextFile& file, std::string_view name, std::string_view message);
PString<255> dropFileLine(TextFile& file);                 // the next line, empty past the end
void dropFileSkip(TextFile& file, int lines);              // lines the reader does not use
std::uint16_t dropFileWord(std::string_view text);         // the number rule, low 16 bits
std::uint8_t dropFileByte(std::string_view text);          // the number rule, low 8 bits
std::string_view dropFileTrimRight(std::string_view text); // trailing blanks removed
// A caller detail's number: the number rule after trailing blanks are removed, low 32 bits.
std::uint32_t dropFileCount(std::string_view text);
// The number of the fourth character of a line such as COM2 (0 when the line is shorter).
std::uint8_t dropFilePortDigit(std::string_view line);
