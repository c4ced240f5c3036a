#include "platform/cpu.h"

#include "platform/ioport.h"
#include "platform/machine.h"
#include "platform/pic.h"

namespace {

// The machine's handler of a hardware interrupt nobody hooked: acknowledge it and return.
void defaultIrqHandler(Registers&) {
    ioOut(picCommandPort, picEoi);
}
// Any other vector nobody hooked: IRET.
void defaultHandler(Registers&) {}

} // namespace

bool cpuInterruptFlag = true;
InterruptHandler cpuVectors[256];

void cpuEnableInterrupts() {
    cpuInterruptFlag = true;
    machinePoint();
}

void cpuRelax() {
    machineTest();
}

InterruptHandler getIntVec(std::uint8_t number) {
    return cpuVectors[number];
}
void setIntVec(std::uint8_t number, InterruptHandler handler) {
    cpuVectors[number] = handler ? handler : defaultHandler;
}

void cpuReset() {
    cpuInterruptFlag = true;
    for (int i = 0; i < 256; ++i)
        cpuVectors[i] =
            (i >= picVectorBase && i < picVectorBase + 8) ? defaultIrqHandler : defaultHandler;
}

void cpuDeliverInterrupts() {
    while (cpuInterruptFlag && picRequestPending) {
        int irq = picAcknowledge();
        if (irq < 0) break;
        // The handler runs with the flag cleared; IRET brings it back.
        cpuInterruptFlag = false;
        Registers scratch;
        cpuVectors[picVectorBase + irq](scratch);
        cpuInterruptFlag = true;
    }
}
