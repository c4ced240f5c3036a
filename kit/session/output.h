// Output to the caller and the local console.
#pragma once

#include <cstdint>
#include <string_view>

void doorWrite(std::string_view text);
void doorWriteLine(std::string_view text = {});
void doorClearScreen();
void doorSetForeground(std::uint16_t colour);
void doorSetBackground(std::uint16_t colour);
void doorGoto(std::uint16_t column, std::uint16_t row);
void setLocalForeground(std::uint16_t colour);
void setLocalBackground(std::uint16_t colour);
void sendToCaller(std::string_view text);
// The local copy of caller text only, as doorWrite shows it: without bells when the sysop asked
// for quiet, through the ANSI interpreter while localAnsi is set.
void doorWriteLocal(std::string_view text);
void morePrompt();
