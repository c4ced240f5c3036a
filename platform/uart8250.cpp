#include "platform/uart8250.h"

#include "platform/ioport.h"
#include "platform/pic.h"

namespace {

constexpr std::uint32_t millisPerDay = 24u * 60 * 60 * 1000;
constexpr unsigned divisorOneRate = 115200; // bits per second at divisor 1

std::uint8_t takeReceived(Uart8250& u) {
    u.lsr &= static_cast<std::uint8_t>(~lsrDr);
    machineWantPoint(); // the line's next byte may come in
    return u.rbr;
}

// The byte waits in the holding register until the next outermost machine point moves it to the
// line, as the chip's shift register takes it a bit time later: a driver's interrupt handler
// that fills the register finishes before the transmit source comes back, as it does at any
// real line rate.
void transmit(Uart8250& u, std::uint8_t value) {
    u.thrPending = false;
    if (!u.line) { // nothing wired: the byte goes nowhere, at once
        uartModelByteLeft(u);
        return;
    }
    u.thr = value;
    u.lsr &= static_cast<std::uint8_t>(~(lsrThre | lsrTemt));
    machineWantPoint();
}

// The line hears of a new rate or format at the next point.
void formatChanged(Uart8250& u) {
    u.formatDirty = true;
    machineWantPoint();
}

void setDivisorByte(Uart8250& u, std::uint8_t& latch, std::uint8_t value) {
    if (latch != value) formatChanged(u);
    latch = value;
}

void setInterruptEnable(Uart8250& u, std::uint8_t value) {
    value &= ierBits;
    // Only a change of bit 1 moves the transmit source: setting it with the holding register
    // empty raises it at once (drivers pulse the bit for a fresh edge), clearing it clears it,
    // and a driver that rewrites IER with the bit already set raises nothing new.
    if ((u.ier ^ value) & ierThri) u.thrPending = (value & ierThri) && (u.lsr & lsrThre);
    u.ier = value;
}

void setModemControl(Uart8250& u, std::uint8_t value) {
    std::uint8_t changed = u.mcr ^ (value & mcrBits);
    u.mcr = value & mcrBits;
    if (u.line && (changed & (mcrDtr | mcrRts)))
        u.line->setModemControl(u.mcr & mcrDtr, u.mcr & mcrRts);
}

void syncCarrier(Uart8250& u) {
    bool dcd = u.line->carrier();
    if (dcd != ((u.msr & msrDcd) != 0))
        u.msr = static_cast<std::uint8_t>((u.msr ^ msrDcd) | msrDdcd);
}

// One character on the wire at the programmed rate and format, in whole milliseconds rounded up.
std::uint32_t characterMillis(const Uart8250& u) {
    // The start bit, five to eight data bits, the parity bit if any, one or two stop bits.
    unsigned bits = 1 + 5 + (u.lcr & lcrWordLength) + ((u.lcr & lcrParity) ? 1 : 0) +
                    ((u.lcr & lcrStopBits) ? 2 : 1);
    unsigned divisor = u.dll | (u.dlm << 8);
    return (bits * divisor * 1000 + divisorOneRate - 1) / divisorOneRate;
}

// A byte from the line into the receive register. One that waits while the register is still
// unread comes in over it a character time later, as the next character completes on a real
// chip: the old byte is lost and LSR shows the overrun. A driver that reads each byte when its
// interrupt comes never sees that, and the line keeps every byte until then.
void receive(Uart8250& u) {
    bool overrun = (u.lsr & lsrDr) != 0;
    if (overrun) {
        std::uint32_t now = machineMillisOfDay();
        if (u.shiftStart == uartNotShifting) u.shiftStart = now;
        // More than a character time: the clock counts whole milliseconds.
        if ((now + millisPerDay - u.shiftStart) % millisPerDay <= characterMillis(u)) return;
    }
    std::uint8_t byte;
    if (!u.line->receive(byte)) return;
    u.rbr = byte;
    u.lsr |= overrun ? lsrDr | lsrOe : lsrDr;
    u.shiftStart = uartNotShifting;
}

std::uint8_t busRead(void* device, std::uint16_t offset) {
    return uartModelRead(*static_cast<Uart8250*>(device), offset);
}
void busWrite(void* device, std::uint16_t offset, std::uint8_t value) {
    uartModelWrite(*static_cast<Uart8250*>(device), offset, value);
}

} // namespace

void uartModelReset(Uart8250& u, std::uint16_t base, int irq, int source, SerialLine* line) {
    u = Uart8250{};
    u.pic = picInput(irq, source);
    u.line = line;
    // A wired line stands for a modem that is on: DSR and CTS up, DCD with the carrier.
    if (line) u.msr = msrDsr | msrCts | (line->carrier() ? msrDcd : 0);
    ioMap(base, 8, &u, busRead, busWrite);
    uartModelUpdate(u);
}

std::uint8_t uartModelRead(Uart8250& u, std::uint16_t offset) {
    std::uint8_t value = 0xFF;
    switch (offset) {
    case uartRbr: value = (u.lcr & lcrDlab) ? u.dll : takeReceived(u); break;
    case uartIer: value = (u.lcr & lcrDlab) ? u.dlm : u.ier; break;
    case uartIir:
        value = uartModelIdentify(u);               // bits 6 and 7 read 0: no FIFOs
        if (value == iirThri) u.thrPending = false; // only a read that reports it clears it
        break;
    case uartLcr: value = u.lcr; break;
    case uartMcr: value = u.mcr; break;
    case uartLsr:
        // A driver that polls for an empty holding register gets there even inside a handler,
        // where no outermost point comes to move the byte.
        uartModelMoveHeld(u);
        value = u.lsr;
        u.lsr &= static_cast<std::uint8_t>(~lsrErrors);
        break;
    case uartMsr:
        value = u.msr;
        u.msr &= static_cast<std::uint8_t>(~msrDeltas);
        break;
    case uartScr: value = u.scr; break;
    default: break;
    }
    uartModelUpdate(u);
    return value;
}

void uartModelWrite(Uart8250& u, std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
    case uartThr:
        if (u.lcr & lcrDlab)
            setDivisorByte(u, u.dll, value);
        else
            transmit(u, value);
        break;
    case uartIer:
        if (u.lcr & lcrDlab)
            setDivisorByte(u, u.dlm, value);
        else
            setInterruptEnable(u, value);
        break;
    case uartFcr: break; // a 16450 has no FIFO control register
    case uartLcr:
        if ((u.lcr ^ value) & ~lcrDlab) formatChanged(u); // the latch bit is no part of it
        u.lcr = value;
        break;
    case uartMcr: setModemControl(u, value); break;
    case uartScr: u.scr = value; break;
    default: break; // LSR and MSR are read-only
    }
    uartModelUpdate(u);
}

void uartModelAdvance(Uart8250& u) {
    syncCarrier(u);
    if (u.receiverFed && u.line->inputWaiting()) receive(u);
    if (u.formatDirty) {
        u.formatDirty = false;
        u.line->setFormat(uartModelRate(u), static_cast<std::uint8_t>(u.lcr & ~lcrDlab));
    }
    uartModelUpdate(u);
}

bool uartModelTakeReceived(Uart8250& u, std::uint8_t& byte) {
    if (!(u.lsr & lsrDr)) return false;
    byte = takeReceived(u);
    uartModelUpdate(u);
    return true;
}

std::uint32_t uartModelRate(const Uart8250& u) {
    unsigned divisor = u.dll | (u.dlm << 8);
    return divisor ? divisorOneRate / divisor : 0;
}
