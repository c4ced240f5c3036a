// FOSSIL driver access: each port operation as one or two INT 14h calls. The FOSSIL counts
// ports from 0 (0 = COM1).
#pragma once

#include <cstdint>

extern std::uint16_t fossilPort;

void fossilSetRate(std::uint16_t rate);
void fossilSend(std::uint8_t ch);
bool fossilReceive(std::uint8_t& ch);
bool fossilCharReady();
bool fossilCarrier();
bool fossilInit();
void fossilDeinit();
void fossilSetDtr(bool on); // off: the modem hangs up
void fossilFlushOutput();
// The output buffer's state from the line status of function 03h (and of the last transmit,
// which answers it too): whether a byte would be taken without waiting, and whether everything
// queued has gone.
bool fossilOutputRoom();
bool fossilOutputEmpty();
void fossilPurgeOutput();
// The rate byte of function 00h for a rate: 8 data bits, 1 stop bit, no parity.
std::uint8_t fossilRateByte(std::uint16_t rate);
