#include "platform/uart8250.h"

#include <array>

#include "platform/pic.h"

namespace {

// The pending sources as IER's bits enable them, and the IIR value of each combination: line
// status first, then received data, transmit holding empty, modem status. Every register access
// asks, so it is a look-up rather than a chain of tests.
constexpr std::array<std::uint8_t, 16> iirOfSources = [] {
    std::array<std::uint8_t, 16> table{};
    for (unsigned s = 0; s < 16; ++s)
        table[s] = (s & ierRlsi)   ? iirRlsi
                   : (s & ierRdi)  ? iirRdi
                   : (s & ierThri) ? iirThri
                   : (s & ierMsi)  ? iirMsi
                                   : iirNoInt;
    return table;
}();

std::uint8_t identify(const Uart8250& u) {
    return iirOfSources[u.sources & u.ier];
}

void gate(Uart8250& u) {
    u.ierOnBus = (u.mcr & mcrOut2) ? u.ier : 0;
}

void raise(Uart8250& u, std::uint8_t source) {
    u.sources |= source;
}
void clear(Uart8250& u, std::uint8_t source) {
    u.sources &= static_cast<std::uint8_t>(~source);
}

// The byte waits in the holding register until the next outermost machine point moves it to the
// line, as the chip's shift register takes it a bit time later: a driver's interrupt handler
// that fills the register finishes before the transmit source comes back, as it does at any
// real line rate.
void transmit(Uart8250& u, std::uint8_t value) {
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
void formatChanged(Uart8250& u) {
    u.formatDirty = true;
    machineWantPoint();
}

void syncCarrier(Uart8250& u) {
    bool dcd = u.line && u.line->carrier();
    if (dcd != ((u.msr & msrDcd) != 0)) {
        u.msr = static_cast<std::uint8_t>((u.msr ^ msrDcd) | msrDdcd);
        raise(u, ierMsi);
        uartModelUpdateLine(u);
    }
}

} // namespace

void uartModelReset(Uart8250& u, std::uint16_t base, int irq, int source, SerialLine* line) {
    u = Uart8250{};
    u.base = base;
    u.irq = irq;
    u.source = source;
    u.pic = picInput(irq, source);
    u.line = line;
    // A wired line stands for a modem that is on: DSR and CTS up, DCD with the carrier.
    if (line) u.msr = msrDsr | msrCts | (line->carrier() ? msrDcd : 0);
    // The 8259 learns the level of a fresh chip whatever it was told before.
    u.irqHigh = (u.sources & u.ierOnBus) != 0;
    picDrive(u.pic, u.irqHigh);
}

void uartModelAdvance(Uart8250& u) {
    if (!u.line) return;
    syncCarrier(u);
    std::uint8_t byte;
    if (u.receiverFed && u.line->inputWaiting() && !(u.lsr & lsrDr) && u.line->receive(byte)) {
        u.rbr = byte;
        u.lsr |= lsrDr;
        raise(u, ierRdi);
        uartModelUpdateLine(u);
    }
    if (u.formatDirty) {
        u.formatDirty = false;
        u.line->setFormat(uartModelRate(u), static_cast<std::uint8_t>(u.lcr & ~lcrDlab));
    }
}

bool uartModelTakeReceived(Uart8250& u, std::uint8_t& byte) {
    if (!(u.lsr & lsrDr)) return false;
    byte = u.rbr;
    u.lsr &= static_cast<std::uint8_t>(~lsrDr);
    clear(u, ierRdi);
    machineWantPoint(); // the line's next byte may come in
    uartModelUpdateLine(u);
    return true;
}

std::uint32_t uartModelRate(const Uart8250& u) {
    unsigned divisor = u.dll | (u.dlm << 8);
    return divisor ? 115200u / divisor : 0;
}

std::uint8_t uartModelRead(Uart8250& u, std::uint16_t offset) {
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

void uartModelWrite(Uart8250& u, std::uint16_t offset, std::uint8_t value) {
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

namespace {

// Each register's access with its offset known here, so the switch above folds away.
template <std::uint16_t offset> std::uint8_t readRegister(void* device, std::uint16_t) {
    return uartModelRead(*static_cast<Uart8250*>(device), offset);
}
template <std::uint16_t offset>
void writeRegister(void* device, std::uint16_t, std::uint8_t value) {
    uartModelWrite(*static_cast<Uart8250*>(device), offset, value);
}

} // namespace

const UartRegisterRead uartModelReads[8] = {readRegister<0>, readRegister<1>, readRegister<2>,
                                            readRegister<3>, readRegister<4>, readRegister<5>,
                                            readRegister<6>, readRegister<7>};
const UartRegisterWrite uartModelWrites[8] = {writeRegister<0>, writeRegister<1>, writeRegister<2>,
                                              writeRegister<3>, writeRegister<4>, writeRegister<5>,
                                              writeRegister<6>, writeRegister<7>};
