#include "platform/pic.h"

#include <bit>

#include "platform/ioport.h"

namespace {

// Operation command word 3 selects what a read of 20h returns.
constexpr std::uint8_t ocw3ReadIrr = 0x0A;
constexpr std::uint8_t ocw3ReadIsr = 0x0B;
constexpr std::uint8_t icw1Flag = 0x10;     // bit 4: an initialisation command
constexpr std::uint8_t ocw3Flag = 0x08;     // bit 3 (with bit 4 clear): OCW3
constexpr std::uint8_t ocw2EoiFlag = 0x20;  // bit 5 of OCW2: an end of interrupt
constexpr std::uint8_t ocw2Specific = 0x40; // bit 6: a specific level in bits 0-2

struct Pic {
    std::uint8_t imr = 0xB8;      // IRQ 3, 4, 5 and 7 masked, as DOS starts
    std::uint8_t irr = 0;         // latched requests
    std::uint8_t isr = 0;         // in service
    std::uint8_t sources[8] = {}; // per line: which devices hold it high
    bool readIsr = false;
    int icwExpected = 0; // data bytes of an initialisation sequence still to come
};
Pic pic;

// The lowest set bit is the highest priority (IRQ 0 first); 8 for none.
int highest(std::uint8_t bits) {
    return std::countr_zero(bits);
}

void update() {
    std::uint8_t wanted = pic.irr & static_cast<std::uint8_t>(~pic.imr);
    picRequestPending = wanted != 0 && highest(wanted) < highest(pic.isr);
}

void endOfInterrupt(int level) {
    if (level < 0) level = highest(pic.isr);
    if (level < 8)
        pic.isr &= static_cast<std::uint8_t>(~(1u << level)); // nothing in service: ignored
    update();
}

std::uint8_t picRead(void*, std::uint16_t offset) {
    if (offset == 1) return pic.imr;
    return pic.readIsr ? pic.isr : pic.irr;
}

void picWrite(void*, std::uint16_t offset, std::uint8_t value) {
    if (offset == 1) {
        // The BIOS's initialisation words go here first; the machine keeps its vector base.
        if (pic.icwExpected > 0) {
            --pic.icwExpected;
            return;
        }
        pic.imr = value;
        update();
        return;
    }
    if (value & icw1Flag) {
        pic.imr = 0;
        pic.isr = 0;
        pic.irr = 0;
        pic.readIsr = false;
        pic.icwExpected = (value & 0x01) ? 3 : 2; // ICW2, ICW3 (cascade assumed), ICW4 if asked
        update();
        return;
    }
    if (value & ocw3Flag) {
        if (value == ocw3ReadIrr) pic.readIsr = false;
        if (value == ocw3ReadIsr) pic.readIsr = true;
        return;
    }
    if (value & ocw2EoiFlag) endOfInterrupt((value & ocw2Specific) ? (value & 7) : -1);
}

} // namespace

bool picRequestPending = false;

void picReset() {
    pic = Pic{};
    ioMap(picCommandPort, 2, nullptr, picRead, picWrite);
    update();
}

void picSetLine(int irq, int source, bool high) {
    std::uint8_t& s = pic.sources[irq & 7];
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (source & 7));
    if (((s & bit) != 0) == high) return; // that device's level as it was: nothing changes
    bool wasHigh = s != 0;
    s = static_cast<std::uint8_t>(s ^ bit);
    bool isHigh = s != 0;
    // Edge-triggered: only a rising edge of an unmasked line becomes a request. A line that stays
    // high raises nothing more, which is why drivers loop on IIR before their EOI.
    if (isHigh && !wasHigh && !(pic.imr & (1u << (irq & 7)))) {
        pic.irr |= static_cast<std::uint8_t>(1u << (irq & 7));
        update();
    }
}

int picAcknowledge() {
    if (!picRequestPending) return -1;
    int irq = highest(pic.irr & static_cast<std::uint8_t>(~pic.imr));
    pic.irr &= static_cast<std::uint8_t>(~(1u << irq));
    pic.isr |= static_cast<std::uint8_t>(1u << irq);
    update();
    return irq;
}

std::uint8_t picMask() {
    return pic.imr;
}
std::uint8_t picInService() {
    return pic.isr;
}
std::uint8_t picRequests() {
    return pic.irr;
}
