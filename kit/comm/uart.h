// The kit's own serial driver: interrupt-driven reception and transmission on an 8250-family
// UART, one receive ring and one transmit ring per port, one handler for IRQ 3 and IRQ 4.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

inline constexpr std::uint8_t uartPortCount = 4;

// portStatus flags.
inline constexpr std::uint8_t rxEmpty = 0x01;
inline constexpr std::uint8_t rxFull = 0x02;
inline constexpr std::uint8_t txEmpty = 0x04;
inline constexpr std::uint8_t txFull = 0x08;

struct UartPort {
    std::uint8_t* rxBuffer;
    std::uint8_t* txBuffer;
    std::uint16_t rxHead;
    std::uint16_t txHead;
    std::uint16_t rxTail;
    std::uint16_t txTail;
    std::uint16_t rxSize;
    std::uint16_t txSize;
    std::uint8_t portStatus;
    std::uint8_t isOpen;
};

// Indexed by port number, 1 to 4 (entry 0 is unused).
extern const std::uint16_t uartBase[uartPortCount + 1];
extern const std::uint8_t uartIrq[uartPortCount + 1];
extern UartPort uartPort[uartPortCount + 1];
extern InterruptHandler savedVector[16]; // per IRQ line, while the driver has it hooked
extern std::uint8_t savedIer;

void uartInit();
bool uartOpen(std::uint8_t port, std::uint16_t rxSize, std::uint16_t txSize);
void uartClose(std::uint8_t port);
void uartCloseAll();
void uartSetLine(std::uint8_t port, std::uint32_t rate, std::uint8_t dataBits, char parity,
                 std::uint8_t stopBits);
void uartPurge(std::uint8_t port, char which);
// DTR off: the modem hangs up. The other modem-control bits (OUT2 among them) stay.
void uartSetDtr(std::uint8_t port, bool on);
std::uint16_t uartRxFree(std::uint8_t port);
void uartDrain(std::uint8_t port);
// The transmit side's state, for a wait that watches while it waits: whether a byte would be
// queued without waiting (a port that is not open drops it, so it never waits), and whether
// everything queued has gone out (what uartDrain waits for).
bool uartTxRoom(std::uint8_t port);
bool uartTxDrained(std::uint8_t port);
bool uartCarrier(std::uint8_t port);
std::uint8_t uartReadChar(std::uint8_t port);
void uartWriteChar(std::uint8_t port, std::uint8_t ch);
void uartInterrupt(Registers& r);
