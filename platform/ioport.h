// The I/O port bus of the virtual PC: IN and OUT of one byte. Every access is a machine point.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// A device answers a range of ports that starts on an 8-port boundary (the PIC's two ports) and is
// told the offset from that boundary; a port nobody answers reads FFh, as an empty ISA bus.
using IoReader = std::uint8_t (*)(void* device, std::uint16_t offset);
using IoWriter = void (*)(void* device, std::uint16_t offset, std::uint8_t value);
// False when base is not on an 8-port boundary or count is above 8.
bool ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write);
void ioUnmapAll();

// IN and OUT are inline and find their device in one look-up by port number; each is a machine
// point, which inside an interrupt handler is nothing. Ports nobody answers hold nullptr, so the
// table takes no memory until it is mapped.
struct IoPort {
    IoReader read = nullptr;
    IoWriter write = nullptr;
    void* device = nullptr;
};
extern IoPort ioPorts[0x10000];

inline std::uint8_t ioIn(std::uint16_t port) {
    const IoPort& p = ioPorts[port];
    std::uint8_t value = p.read ? p.read(p.device, port & 7) : 0xFF;
    if (machinePointDepth == 0) machinePointOutOfLine();
    return value;
}

inline void ioOut(std::uint16_t port, std::uint8_t value) {
    const IoPort& p = ioPorts[port];
    if (p.write) p.write(p.device, port & 7, value);
    if (machinePointDepth == 0) machinePointOutOfLine();
}
