#include "platform/ioport.h"

#include <vector>

IoBlock ioBlocks[0x10000 >> ioBlockShift];

namespace {

std::vector<unsigned> mapped; // blocks in use, so that unmapping clears only those

void fill(std::uint16_t base, std::uint16_t count, const IoBlock& block) {
    if (count == 0) return;
    unsigned last = base + count - 1u;
    if (last > 0xFFFF) last = 0xFFFF;
    for (unsigned p = base >> ioBlockShift; p <= last >> ioBlockShift; ++p) {
        ioBlocks[p] = block;
        mapped.push_back(p);
    }
}

} // namespace

void ioMap(std::uint16_t base, std::uint16_t count, void* device, IoReader read, IoWriter write) {
    IoBlock block{base, count, device};
    for (int i = 0; i < 8; ++i) {
        block.read[i] = read;
        block.write[i] = write;
    }
    fill(base, count, block);
}

void ioMapRegisters(std::uint16_t base, std::uint16_t count, void* device, const IoReader* reads,
                    const IoWriter* writes) {
    if (count > 8) return;
    IoBlock block{base, count, device};
    for (int i = 0; i < count; ++i) {
        block.read[i] = reads[i];
        block.write[i] = writes[i];
    }
    fill(base, count, block);
}

void ioUnmapAll() {
    for (unsigned p : mapped)
        ioBlocks[p] = IoBlock{};
    mapped.clear();
}
