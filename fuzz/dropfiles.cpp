// Any bytes as any host's drop file, the binary PCBOARD.SYS record and DOOR32.SYS included.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/dropfiles_input.h"
#include "fuzz/fuzz_machine.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzzMachineFolder("dropfiles");
    if (const char* fault = fuzzDropFileInput(folder, data, size)) {
        std::fprintf(stderr, "%s\n", fault);
        std::abort();
    }
    return 0;
}
