// Any bytes as any host's drop file, the binary PCBOARD.SYS record and DOOR32.SYS included.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/dropfiles_input.h"
#include "platform/machine.h"

namespace {

std::string folder;

void startMachineOnce() {
    char pattern[] = "/tmp/fuzz_dropfiles_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    folder = made;
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.virtualClock = true;
    settings.clockStart = 12 * 3600;
    settings.driveC = folder;
    machineStart(settings, {});
    machineSetThrowOnEnd(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (startMachineOnce(), true);
    (void)started;
    if (const char* fault = fuzzDropFileInput(folder, data, size)) {
        std::fprintf(stderr, "%s\n", fault);
        std::abort();
    }
    return 0;
}
