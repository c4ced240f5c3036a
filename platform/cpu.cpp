#include "platform/cpu.h"

#include "platform/ioport.h"
#include "platform/machine.h"
#include "platform/pic.h"

namespace {

InterruptHandler vectors[256];

// The machine's handler of a hardware interrupt nobody hooked: acknowledge it and return.
void defaultIrqHandler(Registers&) {
    ioOut(picCommandPort, picEoi);
}
// Any other vector nobody hooked: IRET.
void defaultHandler(Registers&) {}

} // namespace

bool cpuInterruptFlag = true;

void cpuEnableInterrupts() {
    cpuInterruptFlag = true;
    machinePoint();
}

void cpuRelax() {
    machineTest();
}

InterruptHandler getIntVec(std::uint8_t number) {
    return vectors[number];
}
void setIntVec(std::uint8_t number, InterruptHandler handler) {
    vectors[number] = handler ? handler : defaultHandler;
}

void cpuIntr(std::uint8_t number, Registers& r) {
    machinePoint();
    vectors[number](r);
}

void cpuReset() {
    cpuInterruptFlag = true;
    for (int i = 0; i < 256; ++i)
        vectors[i] =
            (i >= picVectorBase && i < picVectorBase + 8) ? defaultIrqHandler : defaultHandler;
}

void cpuDeliverInterrupts() {
    while (cpuInterruptFlag && picRequestPending) {
        int irq = picAcknowledge();
        if (irq < 0) break;
        // The handler runs with the flag cleared; IRET brings it back.
        cpuInterruptFlag = false;
        Registers scratch;
        vectors[picVectorBase + irq](scratch);
        cpuInterruptFlag = true;
    }
}
