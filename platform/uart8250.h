// The 8250 UART model (as a 16450 behaves for a driver) on the I/O port bus.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "platform/pic.h"
#include "platform/serialline.h"

// Register offsets from the base address.
inline constexpr std::uint16_t uartRbr = 0, uartThr = 0, uartDll = 0;
inline constexpr std::uint16_t uartIer = 1, uartDlm = 1;
inline constexpr std::uint16_t uartIir = 2, uartFcr = 2;
inline constexpr std::uint16_t uartLcr = 3, uartMcr = 4, uartLsr = 5, uartMsr = 6, uartScr = 7;

// Interrupt enable.
inline constexpr std::uint8_t ierRdi = 0x01;  // received data
inline constexpr std::uint8_t ierThri = 0x02; // transmit holding register empty
inline constexpr std::uint8_t ierRlsi = 0x04; // receiver line status
inline constexpr std::uint8_t ierMsi = 0x08;  // modem status
// Interrupt identification.
inline constexpr std::uint8_t iirNoInt = 0x01;
inline constexpr std::uint8_t iirMsi = 0x00;
inline constexpr std::uint8_t iirThri = 0x02;
inline constexpr std::uint8_t iirRdi = 0x04;
inline constexpr std::uint8_t iirRlsi = 0x06;
// Line control.
inline constexpr std::uint8_t lcrDlab = 0x80;
inline constexpr std::uint8_t lcrBreak = 0x40;
// Modem control.
inline constexpr std::uint8_t mcrDtr = 0x01, mcrRts = 0x02, mcrOut1 = 0x04, mcrOut2 = 0x08;
inline constexpr std::uint8_t mcrLoop = 0x10;
// Line status.
inline constexpr std::uint8_t lsrDr = 0x01, lsrOe = 0x02, lsrPe = 0x04, lsrFe = 0x08, lsrBi = 0x10;
inline constexpr std::uint8_t lsrThre = 0x20, lsrTemt = 0x40;
inline constexpr std::uint8_t lsrErrors = lsrOe | lsrPe | lsrFe | lsrBi;
// Modem status.
inline constexpr std::uint8_t msrDcts = 0x01, msrDdsr = 0x02, msrTeri = 0x04, msrDdcd = 0x08;
inline constexpr std::uint8_t msrCts = 0x10, msrDsr = 0x20, msrRi = 0x40, msrDcd = 0x80;
inline constexpr std::uint8_t msrDeltas = msrDcts | msrDdsr | msrTeri | msrDdcd;

struct Uart8250 {
    // Chip registers.
    std::uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, lsr = lsrThre | lsrTemt, msr = 0,
                 scr = 0;
    std::uint8_t dll = 0x0C, dlm = 0; // 9600 until programmed
    bool thrHeld = false;             // a byte waits in the holding register for the line
    // The pending interrupt sources, in IER's bits: received data (LSR bit 0), transmit holding
    // empty, line status (LSR's error bits), modem status (MSR's deltas). Kept with the
    // registers they come from, so that the line's level is one AND with IER.
    std::uint8_t sources = 0;
    std::uint8_t ierOnBus = 0; // IER while OUT2 gates the line onto the bus, else 0
    // Wiring.
    std::uint16_t base = 0;
    int irq = 0, source = 0; // the 8259 line and which of its devices this is
    PicInput pic;            // the same as the 8259 takes it
    bool irqHigh = false;    // what the chip drives on that line now
    SerialLine* line = nullptr;
    bool receiverFed = true;  // false while the FOSSIL service has the line (set through
                              // uartModelFeedReceiver)
    bool formatDirty = false; // rate or format changed: tell the line at the next point
};

void uartModelReset(Uart8250& u, std::uint16_t base, int irq, int source, SerialLine* line);

// Everything the interrupt line depends on is derived here, after every change. On PC serial
// cards OUT2 gates the chip's interrupt output onto the bus. Only a change of level is news
// for the 8259; most register accesses leave the line as it was.
inline void uartModelUpdateLine(Uart8250& u) {
    bool high = (u.sources & u.ierOnBus) != 0;
    if (high == u.irqHigh) return;
    u.irqHigh = high;
    picDrive(u.pic, high);
}
// The holding register is empty again: the transmit source comes up.
inline void uartModelByteLeft(Uart8250& u) {
    u.thrHeld = false;
    u.lsr |= lsrThre | lsrTemt;
    u.sources |= ierThri;
}

// A byte in the holding register goes to the line when the line can take it.
inline void uartModelMoveHeld(Uart8250& u) {
    if (!u.thrHeld || !u.line->canSend()) return;
    u.line->send(u.thr);
    uartModelByteLeft(u);
    uartModelUpdateLine(u);
}

// At a machine point: a held byte out, a byte from the line into a free receive register, and
// the carrier as the modem status register shows it. A driver sends a byte at nearly every
// outermost point, so that part is inline; the rest (uartModelAdvance) is rarely due and is not.
void uartModelAdvance(Uart8250& u);
inline bool uartModelOtherWorkDue(const Uart8250& u, const SerialLine& line) {
    return line.carrier() != ((u.msr & msrDcd) != 0) || u.formatDirty ||
           (u.receiverFed && line.inputWaiting() && !(u.lsr & lsrDr));
}
// True when work is still due afterwards.
inline bool uartModelPump(Uart8250& u) {
    SerialLine* line = u.line;
    if (!line) return false;
    uartModelMoveHeld(u);
    if (!uartModelOtherWorkDue(u, *line)) return u.thrHeld;
    uartModelAdvance(u);
    return u.thrHeld || uartModelOtherWorkDue(u, *line);
}
std::uint32_t uartModelRate(const Uart8250& u); // 115200 / divisor, 0 for divisor 0
// The byte waiting in the receive register, if any, taken as a read of it would (for the FOSSIL
// service when it takes the port over).
bool uartModelTakeReceived(Uart8250& u, std::uint8_t& byte);
// Whether the line's bytes go into the receive register.
inline void uartModelFeedReceiver(Uart8250& u, bool fed) {
    u.receiverFed = fed;
    machineWantPoint();
}

// The registers as a driver reads and writes them. A driver makes about ten accesses for each
// byte it sends, so they are inline: the port bus answers a UART's ports without a call.
namespace uartDetail {

// The pending sources as IER's bits enable them, and the IIR value of each combination: line
// status first, then received data, transmit holding empty, modem status. Every register access
// asks, so it is a look-up rather than a chain of tests.
inline constexpr std::array<std::uint8_t, 16> iirOfSources = [] {
    std::array<std::uint8_t, 16> table{};
    for (unsigned s = 0; s < 16; ++s)
        table[s] = (s & ierRlsi)   ? iirRlsi
                   : (s & ierRdi)  ? iirRdi
                   : (s & ierThri) ? iirThri
                   : (s & ierMsi)  ? iirMsi
                                   : iirNoInt;
    return table;
}();

inline std::uint8_t identify(const Uart8250& u) {
    return iirOfSources[u.sources & u.ier];
}

inline void gate(Uart8250& u) {
    u.ierOnBus = (u.mcr & mcrOut2) ? u.ier : 0;
}

inline void raise(Uart8250& u, std::uint8_t source) {
    u.sources |= source;
}
inline void clear(Uart8250& u, std::uint8_t source) {
    u.sources &= static_cast<std::uint8_t>(~source);
}

// The byte waits in the holding register until the next outermost machine point moves it to the
// line, as the chip's shift register takes it a bit time later: a driver's interrupt handler
// that fills the register finishes before the transmit source comes back, as it does at any
// real line rate.
inline void transmit(Uart8250& u, std::uint8_t value) {
    clear(u, ierThri);
    if (!u.line) { // nothing wired: the byte goes nowhere, at once
        uartModelByteLeft(u);
        return;
    }
    u.thr = value;
    u.thrHeld = true;
    machineWantPoint();
    u.lsr &= static_cast<std::uint8_t>(~(lsrThre | lsrTemt));
}

// The line hears of a new rate or format at the next point.
inline void formatChanged(Uart8250& u) {
    u.formatDirty = true;
    machineWantPoint();
}

inline std::uint8_t uartModelRead(Uart8250& u, std::uint16_t offset) {
    std::uint8_t value = 0;
    switch (offset) {
    case uartRbr:
        if (u.lcr & lcrDlab) return u.dll;
        value = u.rbr;
        u.lsr &= static_cast<std::uint8_t>(~lsrDr);
        clear(u, ierRdi);
        machineWantPoint(); // the line's next byte may come in
        break;
    case uartIer: return (u.lcr & lcrDlab) ? u.dlm : u.ier;
    case uartIir:
        // Bits 6 and 7 read 0: no FIFOs. Only a read that reports the transmit source clears it;
        // any other read changes nothing, and the line stays as it was.
        value = identify(u);
        if (value != iirThri) return value;
        clear(u, ierThri);
        break;
    case uartLcr: return u.lcr;
    case uartMcr: return u.mcr;
    case uartLsr:
        // A driver that polls for an empty holding register gets there even inside a handler,
        // where no outermost point comes to move the byte.
        uartModelMoveHeld(u); // only a wired port holds a byte
        value = u.lsr;
        if (!(u.sources & ierRlsi)) return value; // no errors: nothing to clear
        u.lsr &= static_cast<std::uint8_t>(~lsrErrors);
        clear(u, ierRlsi);
        break;
    case uartMsr:
        value = u.msr;
        if (!(u.sources & ierMsi)) return value; // no deltas: nothing to clear
        u.msr &= static_cast<std::uint8_t>(~msrDeltas);
        clear(u, ierMsi);
        break;
    case uartScr: return u.scr;
    default: return 0xFF;
    }
    uartModelUpdateLine(u);
    return value;
}

inline void uartModelWrite(Uart8250& u, std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
    case uartThr:
        if (u.lcr & lcrDlab) {
            if (u.dll != value) formatChanged(u);
            u.dll = value;
            return;
        }
        transmit(u, value);
        break;
    case uartIer: {
        if (u.lcr & lcrDlab) {
            if (u.dlm != value) formatChanged(u);
            u.dlm = value;
            return;
        }
        std::uint8_t old = u.ier;
        u.ier = value & 0x0F;
        gate(u);
        // Enabling the transmit source with the holding register empty raises it at once;
        // drivers pulse IER bit 1 to get a fresh edge out of that.
        if (!(old & ierThri) && (u.ier & ierThri) && (u.lsr & lsrThre)) raise(u, ierThri);
        if (!(u.ier & ierThri)) clear(u, ierThri);
        break;
    }
    case uartFcr: return; // a 16450 has no FIFO control register
    case uartLcr:
        if ((u.lcr ^ value) & ~lcrDlab) formatChanged(u);
        u.lcr = value;
        return;
    case uartMcr: {
        std::uint8_t old = u.mcr;
        u.mcr = value & 0x1F;
        gate(u);
        if (u.line && ((old ^ u.mcr) & (mcrDtr | mcrRts)))
            u.line->setModemControl(u.mcr & mcrDtr, u.mcr & mcrRts);
        break;
    }
    case uartScr: u.scr = value; return;
    default: return; // LSR and MSR are read-only
    }
    uartModelUpdateLine(u);
}

} // namespace uartDetail

using uartDetail::uartModelRead;
using uartDetail::uartModelWrite;
