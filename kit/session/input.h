// Input, the time limit and the carrier watch.
#pragma once

#include <cstdint>

void doorReadChar(std::uint8_t& key);
bool doorKeyPressed();
void waitForKey(std::uint8_t& key);
// The key wait's look at the line: a lost carrier (or a local session whose line hung up with no
// keyboard left) ends the session as the key wait does.
void watchCarrier();
bool takeRemoteChar(std::uint8_t& key);
void elapsedTime(std::int32_t nowHour, std::int32_t nowMinute, std::int32_t nowSecond,
                 std::int32_t startHour, std::int32_t startMinute, std::int32_t startSecond,
                 std::uint16_t& hours, std::uint16_t& minutes, std::uint16_t& seconds);
std::int16_t minutesLeft();
void checkTimeLimit();
