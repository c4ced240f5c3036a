#include "platform/pic.h"

#include "platform/ioport.h"

namespace {

// Operation command word 3 selects what a read of 20h returns.
constexpr std::uint8_t ocw3ReadIrr = 0x0A;
constexpr std::uint8_t ocw3ReadIsr = 0x0B;
constexpr std::uint8_t icw1Flag = 0x10;     // bit 4: an initialisation command
constexpr std::uint8_t ocw3Flag = 0x08;     // bit 3 (with bit 4 clear): OCW3
constexpr std::uint8_t ocw2EoiFlag = 0x20;  // bit 5 of OCW2: an end of interrupt
constexpr std::uint8_t ocw2Specific = 0x40; // bit 6: a specific level in bits 0-2

void specificEndOfInterrupt(int level) {
    picState.isr &= static_cast<std::uint8_t>(~(1u << level));
    picUpdate();
}

std::uint8_t picRead(void*, std::uint16_t offset) {
    if (offset == 1) return picState.imr;
    return picState.readIsr ? picState.isr : picState.irr;
}

void picWrite(void*, std::uint16_t offset, std::uint8_t value) {
    if (offset == 0 && value == picEoi) { // nothing in service: ignored
        picNonSpecificEoi();
        return;
    }
    if (offset == 1) {
        // The BIOS's initialisation words go here first; the machine keeps its vector base.
        if (picState.icwExpected > 0) {
            --picState.icwExpected;
            return;
        }
        picState.imr = value;
        picUpdate();
        return;
    }
    if (value & icw1Flag) {
        picState.imr = 0;
        picState.isr = 0;
        picState.irr = 0;
        picState.readIsr = false;
        picState.icwExpected =
            (value & 0x01) ? 3 : 2; // ICW2, ICW3 (cascade assumed), ICW4 if asked
        picUpdate();
        return;
    }
    if (value & ocw3Flag) {
        if (value == ocw3ReadIrr) picState.readIsr = false;
        if (value == ocw3ReadIsr) picState.readIsr = true;
        return;
    }
    if (value & ocw2EoiFlag) {
        if (value & ocw2Specific)
            specificEndOfInterrupt(value & 7);
        else
            picNonSpecificEoi();
    }
}

} // namespace

bool picRequestPending = false;
Pic picState;

void picReset() {
    picState = Pic{};
    ioMap(picCommandPort, 2, nullptr, picRead, picWrite);
    picUpdate();
}

std::uint8_t picMask() {
    return picState.imr;
}
std::uint8_t picInService() {
    return picState.isr;
}
std::uint8_t picRequests() {
    return picState.irr;
}
