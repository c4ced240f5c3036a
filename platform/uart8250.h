// The 8250 UART model (as a 16450 behaves for a driver): the chip's registers, one routine that
// works out the pending interrupt from them, and one that drives the interrupt line from that
// after every change. It answers eight ports of the I/O port bus like any other device.
#pragma once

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
inline constexpr std::uint8_t ierBits = ierRdi | ierThri | ierRlsi | ierMsi;
// Interrupt identification.
inline constexpr std::uint8_t iirNoInt = 0x01;
inline constexpr std::uint8_t iirMsi = 0x00;
inline constexpr std::uint8_t iirThri = 0x02;
inline constexpr std::uint8_t iirRdi = 0x04;
inline constexpr std::uint8_t iirRlsi = 0x06;
// Line control.
inline constexpr std::uint8_t lcrWordLength = 0x03; // data bits - 5
inline constexpr std::uint8_t lcrStopBits = 0x04;   // two stop bits (one and a half with five)
inline constexpr std::uint8_t lcrParity = 0x08;
inline constexpr std::uint8_t lcrBreak = 0x40;
inline constexpr std::uint8_t lcrDlab = 0x80;
// Modem control.
inline constexpr std::uint8_t mcrDtr = 0x01, mcrRts = 0x02, mcrOut1 = 0x04, mcrOut2 = 0x08;
inline constexpr std::uint8_t mcrLoop = 0x10;
inline constexpr std::uint8_t mcrBits = mcrDtr | mcrRts | mcrOut1 | mcrOut2 | mcrLoop;
// Line status.
inline constexpr std::uint8_t lsrDr = 0x01, lsrOe = 0x02, lsrPe = 0x04, lsrFe = 0x08, lsrBi = 0x10;
inline constexpr std::uint8_t lsrThre = 0x20, lsrTemt = 0x40;
inline constexpr std::uint8_t lsrErrors = lsrOe | lsrPe | lsrFe | lsrBi;
// Modem status.
inline constexpr std::uint8_t msrDcts = 0x01, msrDdsr = 0x02, msrTeri = 0x04, msrDdcd = 0x08;
inline constexpr std::uint8_t msrCts = 0x10, msrDsr = 0x20, msrRi = 0x40, msrDcd = 0x80;
inline constexpr std::uint8_t msrDeltas = msrDcts | msrDdsr | msrTeri | msrDdcd;

// shiftStart while no line byte waits behind an unread one (milliseconds of day never reach it).
inline constexpr std::uint32_t uartNotShifting = 0xFFFFFFFF;

struct Uart8250 {
    // Chip registers. While LSR bit 5 is clear a byte waits in thr for the line.
    std::uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, lsr = lsrThre | lsrTemt, msr = 0,
                 scr = 0;
    std::uint8_t dll = 0x0C, dlm = 0; // 9600 until programmed
    // The transmit holding empty source, the one source that no register shows.
    bool thrPending = false;
    // When the receiver began taking in the line's next byte while the receive register was
    // still unread (the machine's milliseconds of day): a character time later it overruns.
    std::uint32_t shiftStart = uartNotShifting;
    // Wiring.
    PicInput pic; // where the interrupt output goes
    SerialLine* line = nullptr;
    bool receiverFed = true;  // false while the FOSSIL service has the line (set through
                              // uartModelFeedReceiver)
    bool formatDirty = false; // rate or format changed: tell the line at the next point
};

// A fresh chip at base on the port bus, its interrupt output on IRQ irq as the 8259's device
// `source` of that line, with line behind it (nullptr: nothing wired).
void uartModelReset(Uart8250& u, std::uint16_t base, int irq, int source, SerialLine* line);

// The registers as a driver reads and writes them through the port bus.
std::uint8_t uartModelRead(Uart8250& u, std::uint16_t offset);
void uartModelWrite(Uart8250& u, std::uint16_t offset, std::uint8_t value);

// The highest pending source that IER enables, as IIR reports it.
inline std::uint8_t uartModelIdentify(const Uart8250& u) {
    if ((u.ier & ierRlsi) && (u.lsr & lsrErrors)) return iirRlsi;
    if ((u.ier & ierRdi) && (u.lsr & lsrDr)) return iirRdi;
    if ((u.ier & ierThri) && u.thrPending) return iirThri;
    if ((u.ier & ierMsi) && (u.msr & msrDeltas)) return iirMsi;
    return iirNoInt;
}

// The interrupt line, after every change. On PC serial cards OUT2 gates the chip's interrupt
// output onto the bus; the 8259 sees only a change of level.
inline void uartModelUpdate(Uart8250& u) {
    picDrive(u.pic, (u.mcr & mcrOut2) && uartModelIdentify(u) != iirNoInt);
}

// A byte waits in the holding register for the line (only a wired port holds one).
inline bool uartModelHolding(const Uart8250& u) {
    return !(u.lsr & lsrThre);
}

// The holding register is empty again: the transmit source comes up.
inline void uartModelByteLeft(Uart8250& u) {
    u.lsr |= lsrThre | lsrTemt;
    u.thrPending = true;
}

// A byte in the holding register goes to the line when the line can take it.
inline void uartModelMoveHeld(Uart8250& u) {
    if (!uartModelHolding(u) || !u.line->canSend()) return;
    u.line->send(u.thr);
    uartModelByteLeft(u);
    uartModelUpdate(u);
}

// At a machine point: a held byte out, a byte from the line into the receive register, and the
// carrier as the modem status register shows it. A driver sends a byte at nearly every outermost
// point, so that part is inline; the rest (uartModelAdvance) is rarely due and is not.
void uartModelAdvance(Uart8250& u);
// True when work is due at the next point too. A line byte behind an unread one asks for no
// point of its own: the machine's full points look at its character time often enough.
inline bool uartModelPump(Uart8250& u) {
    SerialLine* line = u.line;
    if (!line) return false;
    uartModelMoveHeld(u);
    bool carrierChanged = line->carrier() != ((u.msr & msrDcd) != 0);
    if (carrierChanged || u.formatDirty || (u.receiverFed && line->inputWaiting()))
        uartModelAdvance(u);
    return uartModelHolding(u) || (u.receiverFed && line->inputWaiting() && !(u.lsr & lsrDr));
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
