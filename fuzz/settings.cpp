// Any bytes as the machine's command line, one word per line: the settings are read in the order
// given (a value as the word after a setting's name, too) and end at the first word that is not
// one (or at "--"), the program gets exactly the words after them and none of them is a machine
// setting, a refusal is one line that names the word refused, and every line the settings
// accept is one the serial lines accept too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/board.h"
#include "platform/serial.h"

namespace {

// Words end at a line end or a NUL, as no argv word holds the one and a shell seldom the other.
std::vector<std::string> splitWords(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"statsdoor"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The settings written --name VALUE as well as --name=VALUE (--nodes alone stands alone, and
// --by-hand takes no value).
bool takesNextWord(const std::string& word) {
    static const char* const names[] = {
        "console", "video", "clock", "drive-c", "cd",      "append", "log",  "speaker",
        "com1",    "com2",  "com3",  "com4",    "monitor", "attach", "user", "clock-control"};
    for (const char* name : names)
        if (word == std::string("--") + name) return true;
    return false;
}

// A machine setting with a value, however written.
bool isValueSetting(const std::string& word) {
    std::string name = word.substr(0, word.find('='));
    return takesNextWord(name) || name == "--nodes";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = splitWords(data, size);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    SettingsParse parse = machineParseSettings(static_cast<int>(words.size()), argv.data());

    // The machine's own words: from the first to the first that is not a setting, or to "--".
    std::size_t first = 1, end = 1;
    while (end < words.size() && words[end] != "--" &&
           (startsWith(words[end], "--") || words[end] == "-h" || words[end] == "-V")) {
        if (takesNextWord(words[end])) ++end; // and its value
        ++end;
    }
    end = std::min(end, words.size());
    std::size_t programFrom = end < words.size() && words[end] == "--" ? end + 1 : end;

    switch (parse.outcome) {
    case SettingsParse::Outcome::Help:
    case SettingsParse::Outcome::Version: {
        bool asked = false;
        for (std::size_t i = first; i < end; ++i)
            asked = asked || (parse.outcome == SettingsParse::Outcome::Help
                                  ? words[i] == "--help" || words[i] == "-h"
                                  : words[i] == "--version" || words[i] == "-V");
        if (!asked) std::abort();
        break;
    }
    case SettingsParse::Outcome::Refused: {
        if (parse.error.empty() || parse.error.find('\n') != std::string::npos) std::abort();
        bool named = startsWith(parse.error, "--console=tty: ");
        for (std::size_t i = first; i < words.size() && !named; ++i)
            named = startsWith(parse.error, words[i] + ": ") ||
                    (i + 1 < words.size() &&
                     startsWith(parse.error, words[i] + "=" + words[i + 1] + ": "));
        if (!named) std::abort();
        break;
    }
    case SettingsParse::Outcome::Run: {
        for (std::size_t i = first; i < end; ++i) {
            if (words[i] == "--help" || words[i] == "-h" || words[i] == "--version" ||
                words[i] == "-V")
                std::abort();
            // Every setting is --name=value or --name value but --nodes, which may stand alone,
            // and --by-hand, which takes none.
            if (takesNextWord(words[i]))
                ++i;
            else if (words[i].find('=') == std::string::npos && words[i] != "--nodes" &&
                     words[i] != "--by-hand")
                std::abort();
        }
        std::vector<std::string> expected(words.begin() + static_cast<std::ptrdiff_t>(programFrom),
                                          words.end());
        if (parse.programWords != expected) std::abort();
        for (const std::string& word : parse.programWords)
            if (isValueSetting(word)) std::abort();
        for (const std::string& line : parse.settings.comLines)
            if (!line.empty() && !serialCheckLine(line).empty()) std::abort();
        if (parse.settings.virtualClock && parse.settings.clockStart >= 86400) std::abort();
        break;
    }
    }
    return 0;
}
