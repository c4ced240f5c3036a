// The master 8259 interrupt controller: mask register at 21h, commands at 20h, edge-triggered.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/cpuflag.h"

inline constexpr std::uint16_t picCommandPort = 0x20;
inline constexpr std::uint16_t picDataPort = 0x21;
inline constexpr std::uint8_t picEoi = 0x20;     // non-specific end of interrupt
inline constexpr std::uint8_t picVectorBase = 8; // IRQ n runs vector 8 + n

void picReset(); // every line masked but the timer and keyboard, as the BIOS leaves it

// The chip's state. The UARTs change their lines and the CPU takes requests several times per
// byte a driver sends, so those two are inline here; the rest lives in pic.cpp.
struct Pic {
    std::uint8_t imr = 0xB8;      // IRQ 3, 4, 5 and 7 masked, as DOS starts
    std::uint8_t irr = 0;         // latched requests
    std::uint8_t isr = 0;         // in service
    std::uint8_t sources[8] = {}; // per line: which devices hold it high
    bool readIsr = false;
    int icwExpected = 0; // data bytes of an initialisation sequence still to come
};
extern Pic picState;

// The lowest set bit is the highest priority (IRQ 0 first); 8 for none.
inline int picHighest(std::uint8_t bits) {
    return std::countr_zero(bits);
}

// The lines that outrank everything in service: those below its lowest bit, all with none.
inline std::uint8_t picAboveService() {
    std::uint8_t isr = picState.isr;
    return static_cast<std::uint8_t>((isr & -isr) - 1);
}

inline void picUpdate() {
    std::uint8_t wanted = picState.irr & static_cast<std::uint8_t>(~picState.imr);
    picRequestPending = (wanted & picAboveService()) != 0;
}

// Where a device's output goes: its line (0 to 7) and, as bits, that line and which of the
// devices sharing it this is (0 to 7). Worked out once, at wiring time.
struct PicInput {
    std::uint8_t line = 0, lineBit = 1, sourceBit = 1;
};
inline PicInput picInput(int irq, int source) {
    return {static_cast<std::uint8_t>(irq & 7), static_cast<std::uint8_t>(1u << (irq & 7)),
            static_cast<std::uint8_t>(1u << (source & 7))};
}

// A device drives its interrupt line.
inline void picDrive(PicInput in, bool high) {
    std::uint8_t& s = picState.sources[in.line];
    if (((s & in.sourceBit) != 0) == high) return; // that device's level as it was: nothing changes
    bool wasHigh = s != 0;
    s = static_cast<std::uint8_t>(s ^ in.sourceBit);
    // Edge-triggered: only a rising edge of an unmasked line becomes a request. A line that stays
    // high raises nothing more, which is why drivers loop on IIR before their EOI.
    if (high && !wasHigh && !(picState.imr & in.lineBit)) {
        picState.irr |= in.lineBit;
        picUpdate();
    }
}

// The CPU takes the request: the IRQ it serves (now in service), or -1.
inline int picAcknowledge() {
    if (!picRequestPending) return -1;
    int irq = picHighest(picState.irr & static_cast<std::uint8_t>(~picState.imr));
    picState.irr &= static_cast<std::uint8_t>(~(1u << irq));
    picState.isr |= static_cast<std::uint8_t>(1u << irq);
    picUpdate();
    return irq;
}

// The non-specific EOI that every handler ends with: the highest level in service ends.
inline void picNonSpecificEoi() {
    picState.isr &= static_cast<std::uint8_t>(picState.isr - 1);
    picUpdate();
}

// For tests and the register dump.
std::uint8_t picMask();
std::uint8_t picInService();
std::uint8_t picRequests();
