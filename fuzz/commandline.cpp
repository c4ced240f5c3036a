// Any bytes as the door's command line, split into words as DOS splits them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "kit/config/config.h"
#include "kit/session/session.h"
#include "platform/dos.h"
#include "platform/machine.h"

namespace {

void prepareOnce() {
    const std::string& folder = fuzzMachineFolder("commandline");
    std::ofstream(folder + "/FUZZ.CTL", std::ios::binary) << "BBSTYPE PCB14\r\n";
}

std::vector<std::string> splitWords(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] <= 32) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (prepareOnce(), true);
    (void)prepared;
    // The DOS state alone is fresh for each input: it holds the command line.
    dosReset(splitWords(data, size));
    sessionReset();
    configReset();
    session.nodeNumber = 1;
    try {
        readConfigFile("C:\\FUZZ.CTL");
    } catch (const ProgramEnded&) {
        std::abort(); // nothing on the command line ends the program
    }
    const PString<255>& path = session.dropPath;
    if (!path.empty() && path.back() != '\\') std::abort();
    unsigned expected = 10;
    switch (commandLineHost) {
    case CommandLineHost::None: expected = 10; break;
    case CommandLineHost::Maint: expected = 0; break;
    case CommandLineHost::Local: expected = 1; break;
    case CommandLineHost::Type3: expected = 3; break;
    }
    if (session.bbsType != expected) std::abort();
    return 0;
}
