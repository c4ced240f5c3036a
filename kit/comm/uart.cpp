#include "kit/comm/uart.h"

#include <cmath>
#include <new>

#include "platform/dos.h"
#include "platform/ioport.h"

namespace {

// UART registers, by offset from the base address.
constexpr std::uint16_t regData = 0; // receive buffer / transmit holding / divisor low
constexpr std::uint16_t regIer = 1;  // interrupt enable / divisor high
constexpr std::uint16_t regIir = 2;
constexpr std::uint16_t regLcr = 3;
constexpr std::uint16_t regMcr = 4;
constexpr std::uint16_t regLsr = 5;
constexpr std::uint16_t regMsr = 6;

// What IIR reports: bit 0 set when nothing is pending, else the source in bits 1 and 2.
constexpr std::uint8_t iirNonePending = 0x01;
constexpr std::uint8_t iirSourceBits = 0x06;
constexpr std::uint8_t iirLineStatus = 0x06;
constexpr std::uint8_t iirReceivedData = 0x04;
constexpr std::uint8_t iirTransmitEmpty = 0x02;
constexpr std::uint8_t iirModemStatus = 0x00;

constexpr std::uint8_t ierTransmit = 0x02;
constexpr std::uint8_t ierOpen = 0x0D; // received data, line status, modem status
constexpr std::uint8_t lcrDivisorLatch = 0x80;
constexpr std::uint8_t mcrDtrRtsOut2 = 0x0B;
constexpr std::uint8_t mcrDtr = 0x01;
constexpr std::uint8_t msrCarrier = 0x80;

constexpr std::uint16_t picCommand = 0x20;
constexpr std::uint16_t picMaskPort = 0x21;
constexpr std::uint8_t picEndOfInterrupt = 0x20;

constexpr int heapOverflow = 203;

bool valid(std::uint8_t port) {
    return port >= 1 && port <= uartPortCount;
}
bool usable(std::uint8_t port) {
    return valid(port) && uartPort[port].isOpen;
}

// A base is on an 8-port boundary, so the register goes into the low bits; written so, the
// register stays known at each access.
std::uint16_t reg(std::uint8_t port, std::uint16_t offset) {
    return static_cast<std::uint16_t>((uartBase[port] & 0xFFF8) | offset);
}

// Ring indices move first and the byte goes to (or comes from) the new slot.
void advance(std::uint16_t& index, std::uint16_t size) {
    ++index;
    if (index == size) index = 0;
}

// Reading these clears whatever the UART had pending.
void clearPending(std::uint8_t port) {
    ioIn(reg(port, regMsr));
    ioIn(reg(port, regLsr));
    ioIn(reg(port, regData));
    ioIn(reg(port, regIir));
}

// A fresh edge on the interrupt line: an armed transmit source that was already taken raises
// itself again when IER bit 1 goes from 0 to 1.
void pulseTransmit(std::uint8_t port) {
    std::uint8_t ier = ioIn(reg(port, regIer));
    ioOut(reg(port, regIer), static_cast<std::uint8_t>(ier & ~ierTransmit));
    ioOut(reg(port, regIer), ier);
}

std::uint8_t* allocate(std::uint16_t size) {
    auto* p = new (std::nothrow) std::uint8_t[size];
    if (!p) runError(heapOverflow);
    return p;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void serveModemStatus(std::uint8_t port) {
    ioIn(reg(port, regMsr));
    std::uint8_t ier = ioIn(reg(port, regIer));
    if (uartPort[port].portStatus & txEmpty)
        ier &= static_cast<std::uint8_t>(~ierTransmit);
    else
        ier |= ierTransmit;
    ioOut(reg(port, regIer), ier);
}

void serveTransmit(std::uint8_t port) {
    UartPort& p = uartPort[port];
    if (!(p.portStatus & txEmpty)) {
        advance(p.txTail, p.txSize);
        ioOut(reg(port, regData), p.txBuffer[p.txTail]);
        if (p.txTail == p.txHead) p.portStatus |= txEmpty;
    }
    p.portStatus &= static_cast<std::uint8_t>(~txFull);
    serveModemStatus(port);
}

void serveReceive(std::uint8_t port) {
    UartPort& p = uartPort[port];
    std::uint8_t byte = ioIn(reg(port, regData));
    p.portStatus &= static_cast<std::uint8_t>(~rxEmpty);
    if (!(p.portStatus & rxFull)) { // a full ring drops the byte
        advance(p.rxHead, p.rxSize);
        p.rxBuffer[p.rxHead] = byte;
        if (p.rxHead == p.rxTail) p.portStatus |= rxFull;
    }
    pulseTransmit(port);
}

void serveLineStatus(std::uint8_t port) {
    ioIn(reg(port, regLsr));
    pulseTransmit(port);
}

} // namespace

const std::uint16_t uartBase[uartPortCount + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
const std::uint8_t uartIrq[uartPortCount + 1] = {0, 4, 3, 4, 3};
UartPort uartPort[uartPortCount + 1];
InterruptHandler savedVector[16];
std::uint8_t savedIer;

void uartInit() {
    for (std::uint8_t port = 1; port <= uartPortCount; ++port) {
        UartPort& p = uartPort[port];
        p = UartPort{};
        p.portStatus = rxEmpty | txEmpty;
    }
    for (auto& v : savedVector)
        v = nullptr;
    savedIer = 0;
}

bool uartOpen(std::uint8_t port, std::uint16_t rxSize, std::uint16_t txSize) {
    // A ring needs at least one slot; the front end always asks for 2048 and 256.
    if (!valid(port) || uartPort[port].isOpen || rxSize == 0 || txSize == 0) return false;
    cpuDisableInterrupts();
    savedIer = ioIn(reg(port, regIer));
    ioOut(reg(port, regIer), ierOpen); // transmit stays off until there is something to send
    clearPending(port);

    std::uint8_t irq = uartIrq[port];
    std::uint8_t vector = static_cast<std::uint8_t>(irq + 8);
    if (getIntVec(vector) != uartInterrupt) {
        savedVector[irq] = getIntVec(vector);
        setIntVec(vector, uartInterrupt);
        ioOut(picMaskPort, static_cast<std::uint8_t>(ioIn(picMaskPort) & ~(1u << irq)));
    }

    UartPort& p = uartPort[port];
    p.rxSize = rxSize;
    p.txSize = txSize;
    p.rxBuffer = allocate(rxSize);
    p.txBuffer = allocate(txSize);
    p.rxHead = p.rxTail = p.txHead = p.txTail = 0;
    p.portStatus = rxEmpty | txEmpty;
    p.isOpen = 1;
    cpuEnableInterrupts();
    return true;
}

void uartClose(std::uint8_t port) {
    if (!usable(port)) return;
    cpuDisableInterrupts();
    ioOut(reg(port, regIer), savedIer);
    UartPort& p = uartPort[port];
    p.isOpen = 0;

    std::uint8_t irq = uartIrq[port];
    bool lineInUse = false;
    for (std::uint8_t other = 1; other <= uartPortCount; ++other)
        if (uartPort[other].isOpen && uartIrq[other] == irq) lineInUse = true;
    if (!lineInUse) {
        ioOut(picMaskPort, static_cast<std::uint8_t>(ioIn(picMaskPort) | (1u << irq)));
        setIntVec(static_cast<std::uint8_t>(irq + 8), savedVector[irq]);
        savedVector[irq] = nullptr;
    }

    clearPending(port);
    delete[] p.rxBuffer;
    delete[] p.txBuffer;
    p.rxBuffer = p.txBuffer = nullptr;
    cpuEnableInterrupts();
}

void uartCloseAll() {
    for (std::uint8_t port = 1; port <= uartPortCount; ++port)
        if (uartPort[port].isOpen) uartClose(port);
}

void uartSetLine(std::uint8_t port, std::uint32_t rate, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits) {
    if (!usable(port)) return;
    cpuDisableInterrupts();
    if (rate < 50) rate = 50;
    if (rate > 115200) rate = 115200;
    auto divisor = static_cast<std::uint16_t>(std::lround(2304.0 / (rate / 50.0)));

    std::uint8_t parityBits = 0x00;
    switch (upper(parity)) {
    case 'E': parityBits = 0x18; break;
    case 'O': parityBits = 0x08; break;
    case 'M': parityBits = 0x28; break;
    case 'S': parityBits = 0x38; break;
    default: break; // 'N' and anything else: none
    }
    std::uint8_t stopBitBits = stopBits == 2 ? 0x04 : 0x00;
    std::uint8_t wordBits =
        (dataBits >= 5 && dataBits <= 8) ? static_cast<std::uint8_t>(dataBits - 5) : 0x03;

    ioIn(reg(port, regLsr));
    ioIn(reg(port, regData));
    std::uint8_t lcr = static_cast<std::uint8_t>(parityBits | stopBitBits | wordBits);
    ioOut(reg(port, regLcr), lcr);
    ioOut(reg(port, regLcr), lcr | lcrDivisorLatch);
    ioOut(reg(port, regData), static_cast<std::uint8_t>(divisor & 0xFF));
    ioOut(reg(port, regIer), static_cast<std::uint8_t>(divisor >> 8));
    ioOut(reg(port, regLcr), lcr);
    clearPending(port);
    ioOut(reg(port, regMcr), mcrDtrRtsOut2);
    uartPurge(port, 'B');
    cpuEnableInterrupts();
}

void uartSetDtr(std::uint8_t port, bool on) {
    if (!usable(port)) return;
    cpuDisableInterrupts();
    std::uint8_t mcr = ioIn(reg(port, regMcr));
    ioOut(reg(port, regMcr), static_cast<std::uint8_t>(on ? mcr | mcrDtr : mcr & ~mcrDtr));
    cpuEnableInterrupts();
}

void uartPurge(std::uint8_t port, char which) {
    if (!usable(port)) return;
    which = upper(which);
    cpuDisableInterrupts();
    UartPort& p = uartPort[port];
    if (which == 'I' || which == 'B') {
        p.rxHead = p.rxTail = 0;
        p.portStatus |= rxEmpty;
        p.portStatus &= static_cast<std::uint8_t>(~rxFull);
        clearPending(port); // a byte waiting in the UART goes too
    }
    if (which == 'O' || which == 'B') {
        p.txHead = p.txTail = 0;
        p.portStatus |= txEmpty;
        p.portStatus &= static_cast<std::uint8_t>(~txFull);
        ioIn(reg(port, regIir));
        ioIn(reg(port, regMsr));
        ioIn(reg(port, regLsr));
        // The IIR read above may have taken the transmit source of an armed port; without a
        // fresh one the handler would never come to disarm it, and a drain would wait forever.
        if (ioIn(reg(port, regIer)) & ierTransmit) pulseTransmit(port);
    }
    cpuEnableInterrupts();
}

std::uint16_t uartRxFree(std::uint8_t port) {
    if (!usable(port)) return 0;
    const UartPort& p = uartPort[port];
    if (p.portStatus & rxFull) return 0;
    std::uint16_t head = p.rxHead;
    std::uint16_t tail = p.rxTail;
    if (head >= tail) return static_cast<std::uint16_t>(p.rxSize - (head - tail));
    return static_cast<std::uint16_t>(tail - head);
}

void uartDrain(std::uint8_t port) {
    if (!usable(port)) return;
    while (!(uartPort[port].portStatus & txEmpty) || (ioIn(reg(port, regIer)) & ierTransmit))
        cpuRelax();
}

bool uartTxRoom(std::uint8_t port) {
    return !usable(port) || !(uartPort[port].portStatus & txFull);
}

bool uartTxDrained(std::uint8_t port) {
    if (!usable(port)) return true;
    return (uartPort[port].portStatus & txEmpty) && !(ioIn(reg(port, regIer)) & ierTransmit);
}

bool uartCarrier(std::uint8_t port) {
    if (!valid(port)) return false;
    return (ioIn(reg(port, regMsr)) & msrCarrier) != 0;
}

std::uint8_t uartReadChar(std::uint8_t port) {
    if (!usable(port)) return 0;
    cpuDisableInterrupts();
    UartPort& p = uartPort[port];
    std::uint8_t byte = 0;
    if (!(p.portStatus & rxEmpty)) {
        advance(p.rxTail, p.rxSize);
        byte = p.rxBuffer[p.rxTail];
        p.portStatus &= static_cast<std::uint8_t>(~rxFull);
        if (p.rxTail == p.rxHead) p.portStatus |= rxEmpty;
    }
    cpuEnableInterrupts();
    return byte;
}

void uartWriteChar(std::uint8_t port, std::uint8_t ch) {
    if (!usable(port)) return; // not open: the byte is dropped
    while (uartPort[port].portStatus & txFull)
        cpuRelax();
    cpuDisableInterrupts();
    UartPort& p = uartPort[port];
    advance(p.txHead, p.txSize);
    p.txBuffer[p.txHead] = ch;
    if (p.txHead == p.txTail) p.portStatus |= txFull;
    p.portStatus &= static_cast<std::uint8_t>(~txEmpty);
    // Arming the transmit source starts the handler at once when the holding register is empty.
    ioOut(reg(port, regIer), static_cast<std::uint8_t>(ioIn(reg(port, regIer)) | ierTransmit));
    cpuEnableInterrupts();
}

void uartInterrupt(Registers&) {
    // Ports earlier in the table are always served first: every served source restarts the scan.
    bool served = true;
    while (served) {
        served = false;
        for (std::uint8_t port = 1; port <= uartPortCount && !served; ++port) {
            if (!uartPort[port].isOpen) continue;
            std::uint8_t iir = ioIn(reg(port, regIir));
            if (iir & iirNonePending) continue;
            served = true;
            // A 16550 with its FIFOs left on reports C0h-CFh; its character time-out (0Ch) is
            // received data like 04h. Every value maps onto one of the four sources.
            switch (iir & iirSourceBits) {
            case iirLineStatus: serveLineStatus(port); break;
            case iirReceivedData: serveReceive(port); break;
            case iirTransmitEmpty: serveTransmit(port); break;
            case iirModemStatus: serveModemStatus(port); break;
            }
        }
    }
    ioOut(picCommand, picEndOfInterrupt);
}
