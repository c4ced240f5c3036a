// The FOSSIL service on INT 14h, over the same lines as the UARTs, with buffers of its own.
// Functions 00h-06h and 08h-0Ah; DX is the port, counted from 0.
#pragma once

#include <cstdint>

#include "platform/serialline.h"
#include "platform/uart8250.h"
#include "platform/video.h" // Registers

inline constexpr std::uint8_t fossilVector = 0x14;
inline constexpr std::uint16_t fossilSignature = 0x1954; // AX after a good initialisation

// Machine start: the lines of COM1 to COM4 (nullptr where nothing is wired) and their UARTs,
// whose receivers the service takes over once a program initialises the port through it.
void fossilServiceReset(SerialLine* const lines[4], Uart8250* const uarts[4]);
// At a machine point: bytes between the lines and the service's buffers, for every port that
// has output queued or input the service has taken over and has room for. True when work is
// still due afterwards (a paced line not ready for the next byte).
bool fossilServicePump();
// The INT 14h handler.
void fossilService(Registers& r);
