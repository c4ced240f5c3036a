// Any bytes as the door's command line, split into words as DOS splits them: nothing ends the
// program but a /P folder too long for the session, and the last /P's folder is kept byte for
// byte as written, with one backslash at its end.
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
    std::vector<std::string> words = splitWords(data, size);
    dosReset(words);
    sessionReset();
    configReset();
    session.nodeNumber = 1;
    bool tooLong = false;
    std::string folder;
    for (const std::string& w : words) {
        if (w.size() < 2 || w[0] != '/' || (w[1] != 'P' && w[1] != 'p')) continue;
        folder = w.substr(2);
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        if (folder.size() > 255) {
            tooLong = true;
            break;
        }
    }
    try {
        readConfigFile("C:\\FUZZ.CTL");
    } catch (const ProgramEnded& ended) {
        if (!tooLong || ended.code != 0) std::abort();
        return 0;
    }
    if (tooLong || session.dropPath.view() != folder) std::abort();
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
