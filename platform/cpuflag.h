// The CPU's interrupt flag and its interrupt request line, apart from the rest of the CPU and the
// 8259: every machine point reads both, and the machine's core sits below the CPU (whose INT makes
// a machine point) and below the 8259 (whose ports make machine points), so the core sees them
// through this header alone.
#pragma once

// CLI clears it, STI sets it; a plain variable, read at every machine point.
extern bool cpuInterruptFlag;
// The 8259's output to the CPU: an unmasked request waits that outranks whatever is in service
// (pic.h keeps it up to date).
extern bool picRequestPending;

// An interrupt would be taken now: the flag is set and the 8259 has a request for the CPU.
inline bool cpuInterruptDue() {
    return cpuInterruptFlag && picRequestPending;
}
