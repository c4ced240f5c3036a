// Host types, the drop-file dispatch, the readers, the logons and the information window.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/session/session.h"
#include "platform/dos.h"

inline constexpr BbsType bbsMaint = 0, bbsLocal = 1, bbsSysop = 2, bbsQbbs = 3, bbsPcb12 = 4,
                         bbsWwiv = 5, bbsRbbs = 7, bbsPhoenix = 8, bbsWildcat = 9, bbsPcb14 = 10,
                         bbsDoorSys = 11, bbsSpitfire = 12, bbs2am = 13, bbsDoor32 = 14;

// Indexed by the host type; shown only by the information window.
inline constexpr std::size_t hostTypeCount = 15;
extern const std::array<std::string_view, hostTypeCount> hostNames;
extern const std::array<std::string_view, hostTypeCount> dropFileNames;

void loadDropFile(BbsType type);
[[noreturn]] void dropFileError(std::string_view message);

struct SplitName {
    PString<255> first, last;
};
SplitName splitNameJoined(std::string_view text, bool upCase = false);
SplitName splitNameAtBlank(std::string_view text);

// The readers: each loads the fields its drop file carries; only loadDropFile calls them.
void readPcboard12();
void readPcboard14();
void readDorinfo();
void readInfoBbs();
void readChainTxt();
void readCallinfo();
void readDoorSys();
void readSfdoors();
void readJumper();
void readDoor32();
void maintLogon();
void localLogon();
void sysopLogon();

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
// The number of the fourth character of a line such as COM2 (0 when the line is shorter).
std::uint8_t dropFilePortDigit(std::string_view line);
