// The I/O port bus of the virtual PC: IN and OUT of one byte. Every access is a machine point.
#pragma once

#include <cstdint>

std::uint8_t ioIn(std::uint16_t port);
void ioOut(std::uint16_t port, std::uint8_t value);

// A device answers a range of ports; an address nobody answers reads FFh, as an empty ISA bus.
using IoReader = std::uint8_t (*)(void* device, std::uint16_t offset);
using IoWriter = void (*)(void* device, std::uint16_t offset, std::uint8_t value);
void ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write);
void ioUnmapAll();
