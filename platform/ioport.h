// The I/O port bus of the virtual PC: IN and OUT of one byte. Every access is a machine point.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/uart8250.h"

// A device answers a range of ports that starts on an 8-port boundary (the PIC's two ports) and is
// told the offset from that boundary; a port nobody answers reads FFh, as an empty ISA bus.
using IoReader = std::uint8_t (*)(void* device, std::uint16_t offset);
using IoWriter = void (*)(void* device, std::uint16_t offset, std::uint8_t value);
// False when base is not on an 8-port boundary or count is above 8.
bool ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write);
// A UART's eight registers at base (on an 8-port boundary): a driver makes about ten accesses for
// each byte it sends, so the bus answers them with the model's inline registers, without a call.
bool ioMapUart(std::uint16_t base, Uart8250* uart);
void ioUnmapAll();

// IN and OUT are inline and find their device in one look-up by port number; each is a machine
// point, which inside an interrupt handler is nothing. Ports nobody answers hold nullptr, so the
// table takes no memory until it is mapped.
struct alignas(32) IoPort {
    Uart8250* uart = nullptr; // a UART's register, answered inline; else the three below
    IoReader read = nullptr;
    IoWriter write = nullptr;
    void* device = nullptr;
};
extern IoPort ioPorts[0x10000];

// A driver's register addresses are a base on an 8-port boundary with the register in the low
// three bits, so for a known register the offset folds away and one register's code is inlined.
inline std::uint8_t ioIn(std::uint16_t port) {
    const IoPort& p = ioPorts[port];
    std::uint8_t value = p.uart   ? uartModelRead(*p.uart, port & 7)
                         : p.read ? p.read(p.device, port & 7)
                                  : 0xFF;
    if (machinePointDepth == 0) machinePointOutOfLine();
    return value;
}

inline void ioOut(std::uint16_t port, std::uint8_t value) {
    const IoPort& p = ioPorts[port];
    if (p.uart)
        uartModelWrite(*p.uart, port & 7, value);
    else if (p.write)
        p.write(p.device, port & 7, value);
    if (machinePointDepth == 0) machinePointOutOfLine();
}
