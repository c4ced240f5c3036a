// Input, the time limit and the carrier watch.
#pragma once

#include <cstdint>

void doorReadChar(std::uint8_t& key);
bool doorKeyPressed();
void waitForKey(std::uint8_t& key);
// One pass of waitForKey's loop: the carrier, a character from the caller, a key from the sysop
// (hot-keys and time keys run and leave `key` 0), the status line on the first of every 1000
// passes (counted in `counter`). True when either side gave a key, used or not. `key` is the
// sysop's key when both gave one; session.lastKeyExtended tells a scan code from a character.
bool keyWaitPass(std::uint8_t& key, std::uint16_t& counter);
// The key wait's carrier check: a lost carrier (or, in a local session without a keyboard, a
// hung-up line) ends the program.
void watchCarrier();
// A sysop's extended key: a bound Alt-letter runs its handler, Up and Down give or take two
// minutes; each of those makes `scan` 0.
void runSysopKey(std::uint8_t& scan);
bool takeRemoteChar(std::uint8_t& key);
void elapsedTime(std::int32_t nowHour, std::int32_t nowMinute, std::int32_t nowSecond,
                 std::int32_t startHour, std::int32_t startMinute, std::int32_t startSecond,
                 std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds);
std::int16_t minutesLeft();
void checkTimeLimit();
// Whether checkTimeLimit would end the session now.
bool timeLimitReached();
