// Host types, the drop-file dispatch, the readers, the logons and the information window.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/session/session.h"

inline constexpr BbsType bbsMaint = 0, bbsLocal = 1, bbsSysop = 2, bbsQbbs = 3, bbsPcb12 = 4,
                         bbsWwiv = 5, bbsRbbs = 7, bbsPhoenix = 8, bbsWildcat = 9, bbsPcb14 = 10,
                         bbsDoorSys = 11, bbsSpitfire = 12, bbs2am = 13;

extern const std::array<std::string_view, 14> hostNames;
extern const std::array<std::string_view, 14> dropFileNames;

void loadDropFile(BbsType type);
[[noreturn]] void dropFileError(std::string_view message);

struct SplitName {
    PString<255> first, last;
};
SplitName splitNameJoined(std::string_view text, bool upCase = false);
SplitName splitNameAtBlank(std::string_view text);

void readDoorSys();
void maintLogon();
void localLogon();
void sysopLogon();

void showSystemInfo();
