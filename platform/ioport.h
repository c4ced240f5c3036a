// The I/O port bus of the virtual PC: IN and OUT of one byte. Every access is a machine point.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// A device answers a range of ports; an address nobody answers reads FFh, as an empty ISA bus.
using IoReader = std::uint8_t (*)(void* device, std::uint16_t offset);
using IoWriter = void (*)(void* device, std::uint16_t offset, std::uint8_t value);
void ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write);
// The same with one reader and one writer per register (count at most 8): a driver's access to a
// register then always calls the same function, which the host CPU predicts.
void ioMapRegisters(std::uint16_t base, std::uint16_t count, void* device, const IoReader* reads,
                    const IoWriter* writes);
void ioUnmapAll();

// Devices sit on 8-port boundaries (the PIC's two ports and each UART's eight), so a table of
// 8-port blocks finds one in a single look-up. A driver makes about a dozen accesses per byte it
// sends, so IN and OUT are inline.
inline constexpr int ioBlockShift = 3;
struct IoBlock {
    std::uint16_t base = 0, count = 0; // count 0: nobody answers
    void* device = nullptr;
    IoReader read[8] = {}; // by offset from base, modulo 8
    IoWriter write[8] = {};
};
extern IoBlock ioBlocks[0x10000 >> ioBlockShift];

inline std::uint8_t ioIn(std::uint16_t port) {
    const IoBlock& b = ioBlocks[port >> ioBlockShift];
    auto offset = static_cast<std::uint16_t>(port - b.base);
    std::uint8_t value = offset < b.count ? b.read[offset & 7](b.device, offset) : 0xFF;
    machinePoint();
    return value;
}

inline void ioOut(std::uint16_t port, std::uint8_t value) {
    const IoBlock& b = ioBlocks[port >> ioBlockShift];
    auto offset = static_cast<std::uint16_t>(port - b.base);
    if (offset < b.count) b.write[offset & 7](b.device, offset, value);
    machinePoint();
}
