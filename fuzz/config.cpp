// Any bytes as the configuration file: the reader either returns or ends the program in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "kit/config/config.h"
#include "kit/session/session.h"
#include "platform/machine.h"

namespace {

// A door keyword hook that reads what the reader handed over.
std::size_t hookBytes = 0;
void countHookBytes() {
    hookBytes += configKeyword.size() + configValue.size() + configRest.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzzMachineFolder("config");
    {
        std::ofstream out(folder + "/FUZZ.CTL", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    sessionReset();
    configReset();
    configKeywordHook = countHookBytes;
    try {
        readConfigFile("C:\\FUZZ.CTL");
    } catch (const ProgramEnded& ended) {
        if (ended.code != 0) std::abort(); // only "Invalid parameter" may end a present file
    }
    if (configKeyword.size() > 80 || configValue.size() > 80 || configRest.size() > 80)
        std::abort();
    if (session.sysopFirstName.size() > 31 || session.bbsName.size() > 71) std::abort();
    return 0;
}
