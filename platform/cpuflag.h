// The CPU's interrupt flag, apart from the rest of the CPU: every machine point reads it, and the
// machine's core sits below the CPU (whose INT makes a machine point), so the core sees the flag
// through this header alone.
#pragma once

#include "platform/pic.h"

// CLI clears it, STI sets it; a plain variable, read at every machine point.
extern bool cpuInterruptFlag;

// An interrupt would be taken now: the flag is set and the 8259 has a request for the CPU.
inline bool cpuInterruptDue() {
    return cpuInterruptFlag && picRequestPending;
}
