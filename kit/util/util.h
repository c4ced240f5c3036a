// Screen and system utilities.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

// Helpers for text, files and the screen: the detected adapter decides the video segment and the
// cursor's shape, and utilInit must come before saveScreen and restoreScreen.
enum class VideoAdapter : std::uint8_t { videoMono = 0, videoCga = 1, videoEgaMono = 2, videoEgaColor = 3 };

void utilInit();
PString<255> upCaseString(std::string_view s);
bool fileExists(std::string_view name);
bool hasEgaBios();
VideoAdapter detectVideoAdapter();
std::uint16_t videoSegment();
std::uint16_t characterHeight();
void hideCursor();
void setNormalCursor();
void saveScreen();
void restoreScreen();
PString<255> intToStr(std::int16_t n);
