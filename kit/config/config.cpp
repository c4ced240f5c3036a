#include "kit/config/config.h"

#include <cstdint>
#include <string_view>

#include "kit/dropfiles/hosttypes.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"

ConfigKeywordHook configKeywordHook = nullptr;
PString<80> configKeyword;
PString<80> configValue;
PString<80> configRest;

int configBbsTypeLine = 0;
std::string configFilePath;

namespace {

// The sysop sees that the door did not run: a host that checks exit codes logs the failure.
constexpr int missingConfigExitCode = 1;

// Words are separated by blanks only; a tab belongs to the word it touches.
constexpr char blank = ' ';

// One keyword line taken apart.
struct ConfigLine {
    PString<80> keyword; // first word, upper case
    PString<80> value;   // second word, upper case
    PString<80> text;    // everything after the keyword, outer blanks removed, case kept
};

bool isIgnoredLine(std::string_view line) {
    if (line.empty()) return true;
    if (line[0] == ';') return true;
    if (line.size() > 1 && line[1] == ';') return true;
    return line.find_first_not_of(blank) == std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
    std::size_t first = s.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    std::size_t last = s.find_last_not_of(blank);
    return s.substr(first, last - first + 1);
}

// Takes the word that starts at or after `from` and moves `from` past it.
std::string_view nextWord(std::string_view line, std::size_t& from) {
    std::size_t start = line.find_first_not_of(blank, from);
    if (start == std::string_view::npos) {
        from = line.size();
        return {};
    }
    std::size_t end = line.find(blank, start);
    if (end == std::string_view::npos) end = line.size();
    from = end;
    return line.substr(start, end - start);
}

ConfigLine splitLine(std::string_view line) {
    ConfigLine parts;
    std::size_t at = 0;
    parts.keyword = upCaseString(nextWord(line, at));
    // The text begins after the whole first word, not after its cut copy.
    parts.text = trimBlanks(line.substr(at));
    parts.value = upCaseString(nextWord(line, at));
    return parts;
}

std::int32_t lineNumber(const ConfigLine& line) {
    return dosVal(line.value);
}
std::uint8_t lineByte(const ConfigLine& line) {
    return static_cast<std::uint8_t>(lineNumber(line));
}
std::uint16_t lineWord(const ConfigLine& line) {
    return static_cast<std::uint16_t>(lineNumber(line));
}

// The number in the word after the value (0 when there is none).
std::uint16_t lineSecondWord(const ConfigLine& line) {
    std::size_t at = 0;
    nextWord(line.text, at);
    return static_cast<std::uint16_t>(dosVal(nextWord(line.text, at)));
}

// A time of day, "HH:MM" or "HH", as minutes of the day; 24:00 is midnight again.
bool timeOfDay(std::string_view word, std::uint16_t& minutes) {
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 2) return false;
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return true;
    };
    std::size_t colon = word.find(':');
    int hour = 0, minute = 0;
    if (!number(word.substr(0, colon), hour)) return false;
    if (colon != std::string_view::npos && !number(word.substr(colon + 1), minute)) return false;
    if (hour > 24 || minute > 59 || (hour == 24 && minute != 0)) return false;
    minutes = static_cast<std::uint16_t>(hour * 60 % 1440 + minute);
    return true;
}

// PAGEHOURS FROM UNTIL.
bool pageHours(const ConfigLine& line) {
    std::size_t at = 0;
    nextWord(line.text, at);
    std::uint16_t from = 0, until = 0;
    if (!timeOfDay(line.value, from) || !timeOfDay(nextWord(line.text, at), until)) return false;
    session.pageFrom = from;
    session.pageUntil = until;
    return true;
}

void setDefaults() {
    session.maxTime = 999;
    session.quietMode = 0;
    session.colorMode = 1;
    session.comPort = 1;
    session.sysopFirstName = "ARNOX";
    session.sysopLastName = "DEMLI";
    session.bbsName = "The Not-Yet-Named bbs";
    session.bbsType = bbsLocal;
    session.statusFore = 0;
    session.statusBack = 7;
    session.statusLineOn = 1;
    session.color1Mode = 0;
    session.use43Lines = 0;
    session.useFossil = 1;
    session.soundBlaster = 0;
    session.sbIrq = 7;
    session.sbAddress = 0x220;
    session.timeWarnings = {5, 1};
    session.inactivityTimeout = 0;
    session.inactivityWarning = 30;
    session.pageFrom = 8 * 60;
    session.pageUntil = 22 * 60;
    session.pageSeconds = 15;
}

// False for a value the keyword does not accept.
bool applyLine(const ConfigLine& line) {
    std::string_view keyword = line.keyword;
    if (keyword == "QUIET") {
        session.quietMode = 1;
    } else if (keyword == "FORCECOM" || keyword == "COMPORT") {
        session.comPort = lineByte(line);
    } else if (keyword == "COLOR") {
        session.colorMode = 1;
    } else if (keyword == "MONO") {
        session.colorMode = 0;
    } else if (keyword == "SYSOPFIRST") {
        session.sysopFirstName = line.text;
    } else if (keyword == "SYSOPLAST") {
        session.sysopLastName = line.text;
    } else if (keyword == "BBSNAME") {
        session.bbsName = line.text;
    } else if (keyword == "BBSTYPE") {
        // Types 0 (Maint) and 3 have no word: only the command line reaches them.
        const HostType* host = hostTypeByKeyword(line.value);
        if (host == nullptr) return false;
        session.bbsType = host->type;
    } else if (keyword == "STATUS") {
        if (line.value == "OFF")
            session.statusLineOn = 0;
        else if (line.value == "ON")
            session.statusLineOn = 1;
        else
            return false;
    } else if (keyword == "MAXTIME") {
        session.maxTime = lineWord(line);
    } else if (keyword == "INTERNAL") {
        session.useFossil = 0;
    } else if (keyword == "STATFORE") {
        session.statusFore = lineByte(line);
    } else if (keyword == "STATBACK") {
        session.statusBack = lineByte(line);
    } else if (keyword == "COLOR1") {
        session.color1Mode = 1;
    } else if (keyword == "43LINE") {
        session.use43Lines = 1;
    } else if (keyword == "SOUNDBLASTER") {
        session.soundBlaster = 1;
    } else if (keyword == "SBINT") {
        session.sbIrq = lineWord(line);
    } else if (keyword == "SBADDR") {
        session.sbAddress = lineWord(line);
    } else if (keyword == "INACTIVITY") {
        session.inactivityTimeout = lineWord(line);
    } else if (keyword == "TIMEWARN") {
        session.timeWarnings = {lineWord(line), lineSecondWord(line)};
    } else if (keyword == "PAGEHOURS") {
        return pageHours(line);
    } else if (keyword == "PAGELENGTH") {
        session.pageSeconds = lineWord(line);
    } else {
        // A door's own keyword: the door decides what it means.
        configKeyword = line.keyword;
        configValue = line.value;
        configRest = line.text;
        if (configKeywordHook != nullptr) configKeywordHook();
    }
    return true;
}

// Where and what the bad value is, and the values that would do.
std::string invalidValueLine(const ConfigLine& line, int number) {
    std::string text = configFilePath + " line " + std::to_string(number) + ": " +
                       std::string(line.keyword.view());
    bool hours = line.keyword == "PAGEHOURS"; // two values
    std::string_view given = hours ? line.text.view() : line.value.view();
    text += given.empty() ? " without a value" : " " + std::string(given);
    if (line.keyword == "STATUS") return text + ": the values are ON and OFF";
    if (hours) return text + ": the values are two times of day, such as PAGEHOURS 08:00 22:30";
    text += ": the values are";
    const char* separator = " ";
    for (const HostType& host : hostTypes)
        for (std::string_view keyword : host.keywords)
            if (!keyword.empty()) {
                text += separator + std::string(keyword);
                separator = ", ";
            }
    return text;
}

void applyCommandLineHost() {
    switch (commandLineHost) {
    case CommandLineHost::None: break;
    case CommandLineHost::Maint: session.bbsType = bbsMaint; break;
    case CommandLineHost::Local: session.bbsType = bbsLocal; break;
    case CommandLineHost::Type3: session.bbsType = bbsQbbs; break;
    }
}

} // namespace

void configReset() {
    commandLineHost = CommandLineHost::None;
    configKeywordHook = nullptr;
    configKeyword.clear();
    configValue.clear();
    configRest.clear();
    configFilePath.clear();
    configBbsTypeLine = 0;
}

void configError(std::string_view message) {
    PString<255> shown(message);
    crtWrite("\a\a");
    crtWrite("ERROR: ");
    crtWriteLine(shown);
    PString<255> kept("ERROR: ");
    kept += shown;
    eventKeepLine(kept);
    crtWrite("\a\a");
    crtDelay(2000);
}

void readConfigFile(std::string_view fileName) {
    setDefaults();

    TextFile file;
    if (textOpen(file, fileName) != 0) {
        PString<255> message("Configuration file, ");
        message += fileName;
        message += ", is missing!";
        configError(message);
        eventStartFailure("configuration file not opened: " + dosOpenFailure() +
                          "; the door's folder goes in --cd= or --append=");
        halt(missingConfigExitCode);
    }

    configBbsTypeLine = 0;
    configFilePath = file.hostPath;
    for (int number = 1; !textEof(file); ++number) {
        PString<255> line;
        textReadLine(file, line);
        if (isIgnoredLine(line)) continue;
        ConfigLine parts = splitLine(line);
        if (parts.keyword == "BBSTYPE") configBbsTypeLine = number;
        if (!applyLine(parts)) {
            // Closed first so that the exit chain finds no file left open.
            textClose(file);
            configError("Invalid parameter");
            eventStartFailure(invalidValueLine(parts, number));
            // The kit's own end for a bad value: exit code 0, logged and shown as a failure.
            halt(0);
        }
    }
    textClose(file);

    parseCommandLine();
    applyCommandLineHost();
}
