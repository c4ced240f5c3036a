// The FOSSIL service on INT 14h, over the same lines as the UARTs, with buffers of its own.
// Functions 00h-05h, 08h and 09h (and 0Ah, purge input); DX is the port, counted from 0.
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
// At a machine point: bytes between the lines and the service's buffers. Nothing to do until a
// program initialises a port or sends through the service, which is the common case with the
// kit's own UART driver, so the test is inline.
// A point runs the pump only when a buffer holds output or a line the service has has input.
extern bool fossilOutputWaiting;          // some port's output buffer holds bytes
extern SerialLine* fossilClaimedLines[4]; // the lines whose input the service has
extern int fossilClaimedCount;
void fossilPumpPorts();
inline bool fossilServiceDue() {
    bool due = fossilOutputWaiting;
    for (int i = 0; i < fossilClaimedCount && !due; ++i)
        due = fossilClaimedLines[i]->inputWaiting();
    return due;
}
// True when work is still due afterwards (a full buffer, a line not ready).
inline bool fossilServicePump() {
    if (!fossilServiceDue()) return false;
    fossilPumpPorts();
    return fossilServiceDue();
}
// The INT 14h handler.
void fossilService(Registers& r);
