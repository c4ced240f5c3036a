#include "platform/ioport.h"

#include "platform/machine.h"

namespace {

struct IoRange {
    std::uint16_t base = 0, count = 0;
    void* device = nullptr;
    IoReader read = nullptr;
    IoWriter write = nullptr;
};

// Devices sit on 8-port boundaries (the PIC's two ports and each UART's eight), so a table of
// 8-port blocks finds one in a single look-up.
constexpr int blockShift = 3;
IoRange ranges[16];
int rangeCount = 0;
std::uint8_t blockRange[0x10000 >> blockShift]; // 1 + index into ranges, 0 for nobody

const IoRange* find(std::uint16_t port) {
    std::uint8_t slot = blockRange[port >> blockShift];
    if (slot == 0) return nullptr;
    const IoRange& r = ranges[slot - 1];
    return (port >= r.base && port < r.base + r.count) ? &r : nullptr;
}

} // namespace

void ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write) {
    int slot = -1;
    for (int i = 0; i < rangeCount; ++i)
        if (ranges[i].base == base) slot = i;
    if (slot < 0) {
        if (rangeCount == 16) return;
        slot = rangeCount++;
    }
    ranges[slot] = IoRange{base, count, device, read, write};
    for (unsigned p = base >> blockShift;
         p <= static_cast<unsigned>(base + count - 1) >> blockShift; ++p)
        blockRange[p] = static_cast<std::uint8_t>(slot + 1);
}

void ioUnmapAll() {
    for (auto& b : blockRange)
        b = 0;
    rangeCount = 0;
}

std::uint8_t ioIn(std::uint16_t port) {
    const IoRange* r = find(port);
    std::uint8_t value = r ? r->read(r->device, static_cast<std::uint16_t>(port - r->base)) : 0xFF;
    machinePoint();
    return value;
}

void ioOut(std::uint16_t port, std::uint8_t value) {
    const IoRange* r = find(port);
    if (r) r->write(r->device, static_cast<std::uint16_t>(port - r->base), value);
    machinePoint();
}
