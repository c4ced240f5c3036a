// Any bytes from the sysop's terminal through the key decoder: no crash, and a read that stops
// early decodes the same keys as far as it goes (what waits for more is only ever the tail).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<PcKey> all = terminalDecodeKeys(bytes, true);
    std::vector<PcKey> sofar = terminalDecodeKeys(bytes, false);
    if (sofar.size() > all.size()) std::abort();
    for (std::size_t i = 0; i < sofar.size(); ++i)
        if (!(sofar[i] == all[i])) std::abort();
    if (all.size() > bytes.size()) std::abort(); // every key takes at least one byte
    return 0;
}
