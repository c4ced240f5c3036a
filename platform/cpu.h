// The CPU as the kit sees it: the interrupt flag, the pause of a spin-wait, the interrupt vector
// table and the INT instruction.
#pragma once

#include <cstdint>

#include "platform/cpuflag.h"
#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/video.h" // Registers

// What a vector points at. A hardware interrupt hands its handler a scratch register set.
using InterruptHandler = void (*)(Registers& r);

inline void cpuDisableInterrupts() { // CLI
    cpuInterruptFlag = false;
}
void cpuEnableInterrupts(); // STI: a machine point, so a pending interrupt runs here
// What every spin-wait loop calls on each pass (PAUSE): a machine point that lets the host in and,
// when nothing moved, waits a little for it instead of burning the core.
void cpuRelax();

// The vector table; getIntVec and setIntVec are the program's way to it.
extern InterruptHandler cpuVectors[256];
InterruptHandler getIntVec(std::uint8_t number);
void setIntVec(std::uint8_t number, InterruptHandler handler);
// INT number: runs the handler in the vector (a machine point before it).
inline void cpuIntr(std::uint8_t number, Registers& r) {
    machinePoint();
    cpuVectors[number](r);
}

// Machine start: interrupts enabled, every vector at the machine's own handler.
void cpuReset();
// Runs the handlers of pending hardware interrupts while the flag is set (at machine points).
void cpuDeliverInterrupts();
