// The text console as the program sees it: the classic text-mode console unit over video memory.
// Positions are 1-based, column first, relative to the window.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pstring.h"
#include "platform/textmode.h" // crtCO80 and the other text modes

void crtWindow(int x1, int y1, int x2, int y2); // ignored when outside the screen
void crtClrScr(); // window cleared in the current attribute, cursor home
void crtClrEol();
void crtGotoXY(int x, int y); // outside the window: the cursor stays
int crtWhereX();
int crtWhereY();
// Colour: below 16 sets bits 0-3 and clears blink; 16 and above sets the low four bits and blink.
void crtTextColor(std::uint8_t colour);
void crtTextBackground(std::uint8_t colour); // bits 4-6 := colour & 7
std::uint8_t crtTextAttr();
void crtSetTextAttr(std::uint8_t attr);
std::uint16_t crtLastMode();
void crtTextMode(std::uint16_t mode); // window reset to the screen, normal attribute, cleared
int crtScreenRows();                  // rows of the current mode
int crtScreenColumns();
int crtWindowTop(); // the window as 1-based screen rows and columns
int crtWindowBottom();
int crtWindowLeft();
int crtWindowRight();

// 7 bell, 8 left without erase, 10 down with scroll, 13 first column, else the glyph; wraps.
void crtWrite(char c);
void crtWrite(std::string_view text);
void crtWriteLine(std::string_view text = {}); // text, CR, LF

// One line from the keyboard with echo; Enter ends it, backspace edits. At most 255 characters.
void crtReadLine(PString<255>& line);

// The BIOS keyboard queue: an extended key reads as 0 and then its scan code.
bool crtKeyPressed(); // a machine point (a keyboard test)
char crtReadKey();    // waits
// The next key whole, as INT 16h AH=00h gives it: ASCII code in the low byte, scan code above.
// Waits. For the monitor's side, which hands keys on as they are.
std::uint16_t crtReadKeyWord();
// The sysop's terminal puts keys here (ASCII code and scan code, as the BIOS stores them).
void crtPushKey(std::uint8_t ascii, std::uint8_t scan);
// How many keys the queue holds; no machine point (for a test that types at the right moment).
int crtKeysWaiting();

void crtDelay(unsigned ms);
void crtSound(unsigned hz);
void crtNoSound();

// machineStart: the console of a fresh machine (window the whole screen, attribute 7, keyboard
// empty). The video adapter is reset first.
void crtReset();
// Keys the BIOS queue holds; a key pushed into a full queue is lost, as on the PC (whose queue
// is smaller: this one is big enough for a paste into the sysop's terminal).
inline constexpr int crtKeyQueueSize = 256;
