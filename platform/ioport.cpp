#include "platform/ioport.h"

#include <vector>

IoPort ioPorts[0x10000];

namespace {

std::vector<std::uint16_t> mapped; // ports in use, so that unmapping clears only those

} // namespace

bool ioMapRegisters(std::uint16_t base, std::uint16_t count, void* device, const IoReader* reads,
                    const IoWriter* writes) {
    if (count > 8 || (base & 7) != 0) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        auto port = static_cast<std::uint16_t>(base + i);
        ioPorts[port] = IoPort{reads[i], writes[i], device};
        mapped.push_back(port);
    }
    return true;
}

bool ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write) {
    if (count > 8) return false;
    IoReader reads[8];
    IoWriter writes[8];
    for (int i = 0; i < 8; ++i) {
        reads[i] = read;
        writes[i] = write;
    }
    return ioMapRegisters(base, count, device, reads, writes);
}

void ioUnmapAll() {
    for (std::uint16_t port : mapped)
        ioPorts[port] = IoPort{};
    mapped.clear();
}
