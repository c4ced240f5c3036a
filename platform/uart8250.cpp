#include "platform/uart8250.h"

#include <array>

#include "platform/pic.h"

using namespace uartDetail;

namespace {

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
