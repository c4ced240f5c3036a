#include "platform/ioport.h"

#include <vector>

IoPort ioPorts[0x10000];

namespace {

std::vector<std::uint16_t> mapped; // ports in use, so that unmapping clears only those

} // namespace

bool ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write) {
    if (count > 8 || (base & 7) != 0) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        auto port = static_cast<std::uint16_t>(base + i);
        ioPorts[port] = IoPort{read, write, device};
        mapped.push_back(port);
    }
    return true;
}

void ioUnmapAll() {
    for (std::uint16_t port : mapped)
        ioPorts[port] = IoPort{};
    mapped.clear();
}
