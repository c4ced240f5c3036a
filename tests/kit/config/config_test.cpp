// The configuration file: defaults, every keyword, the line and word rules, the door's own
// keywords and the errors that end the start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "kit/config/config.h"
#include "kit/session/session.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace {

const char* const configName = "TEST.CTL";

// Every field the reader and the command line set, as one comparable text.
struct ConfigFields {
    unsigned maxTime = 999;
    unsigned quietMode = 0;
    unsigned colorMode = 1;
    unsigned comPort = 1;
    std::string sysopFirstName = "ARNOX";
    std::string sysopLastName = "DEMLI";
    std::string bbsName = "The Not-Yet-Named bbs";
    unsigned bbsType = 1;
    unsigned statusFore = 0;
    unsigned statusBack = 7;
    unsigned statusLineOn = 1;
    unsigned color1Mode = 0;
    unsigned use43Lines = 0;
    unsigned useFossil = 1;
    unsigned soundBlaster = 0;
    unsigned sbIrq = 7;
    unsigned sbAddress = 544;
    unsigned nodeNumber = 1;
    std::string dropPath;

    std::string describe() const {
        std::ostringstream s;
        s << "maxTime=" << maxTime << " quietMode=" << quietMode << " colorMode=" << colorMode
          << " comPort=" << comPort << " sysopFirstName='" << sysopFirstName << "' sysopLastName='"
          << sysopLastName << "' bbsName='" << bbsName << "' bbsType=" << bbsType
          << " statusFore=" << statusFore << " statusBack=" << statusBack
          << " statusLineOn=" << statusLineOn << " color1Mode=" << color1Mode
          << " use43Lines=" << use43Lines << " useFossil=" << useFossil
          << " soundBlaster=" << soundBlaster << " sbIrq=" << sbIrq << " sbAddress=" << sbAddress
          << " nodeNumber=" << nodeNumber << " dropPath='" << dropPath << "'";
        return s.str();
    }
};

ConfigFields sessionFields() {
    ConfigFields f;
    f.maxTime = session.maxTime;
    f.quietMode = session.quietMode;
    f.colorMode = session.colorMode;
    f.comPort = session.comPort;
    f.sysopFirstName = session.sysopFirstName.str();
    f.sysopLastName = session.sysopLastName.str();
    f.bbsName = session.bbsName.str();
    f.bbsType = session.bbsType;
    f.statusFore = session.statusFore;
    f.statusBack = session.statusBack;
    f.statusLineOn = session.statusLineOn;
    f.color1Mode = session.color1Mode;
    f.use43Lines = session.use43Lines;
    f.useFossil = session.useFossil;
    f.soundBlaster = session.soundBlaster;
    f.sbIrq = session.sbIrq;
    f.sbAddress = session.sbAddress;
    f.nodeNumber = session.nodeNumber;
    f.dropPath = session.dropPath.str();
    return f;
}

// A fresh machine and kit with the file written (unless `bytes` is null); the session holds
// leftovers of an earlier run so that the defaults are seen to be set. Returns the exit code,
// or -1 when the reader returned.
int runReader(const std::string* bytes, const std::vector<std::string>& words = {}) {
    startTestMachine(words);
    sessionReset();
    configReset();
    session.nodeNumber = 1; // as doorInit leaves it
    session.maxTime = 5;
    session.colorMode = 0;
    session.bbsName = "left over";
    session.dropPath = "LEFT\\OVER\\";
    if (bytes != nullptr) writeFile(configName, *bytes);
    return runAsProgram([] { readConfigFile(configName); });
}

int runReader(const std::string& bytes, const std::vector<std::string>& words = {}) {
    return runReader(&bytes, words);
}

struct FieldCase {
    std::string file;
    std::function<void(ConfigFields&)> expect; // changes from the defaults
};

void checkFieldCases(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE("file: " + c.file);
        ASSERT_EQ(runReader(c.file), -1) << "the reader ended the program";
        ConfigFields expected;
        expected.dropPath = ""; // the command line empties it
        if (c.expect) c.expect(expected);
        EXPECT_EQ(sessionFields().describe(), expected.describe());
    }
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

TEST(ConfigFile, DefaultsWhenNothingIsSet) {
    checkFieldCases({
        {"", nullptr},
        {"; a comment\r\n;MAXTIME 5\r\n", nullptr},
        {"\r\n\r\n   \r\n", nullptr},
    });
}

TEST(ConfigFile, EveryKeywordSetsItsField) {
    checkFieldCases({
        {"QUIET\r\n", [](ConfigFields& f) { f.quietMode = 1; }},
        {"QUIET and some words\r\n", [](ConfigFields& f) { f.quietMode = 1; }},
        {"FORCECOM 2\r\n", [](ConfigFields& f) { f.comPort = 2; }},
        {"COMPORT 3\r\n", [](ConfigFields& f) { f.comPort = 3; }},
        {"MONO\r\n", [](ConfigFields& f) { f.colorMode = 0; }},
        {"MONO\r\nCOLOR\r\n", [](ConfigFields& f) { f.colorMode = 1; }},
        {"SYSOPFIRST John\r\n", [](ConfigFields& f) { f.sysopFirstName = "John"; }},
        {"SYSOPLAST van Smith\r\n", [](ConfigFields& f) { f.sysopLastName = "van Smith"; }},
        {"BBSNAME The Best  BBS in Town\r\n",
         [](ConfigFields& f) { f.bbsName = "The Best  BBS in Town"; }},
        {"BBSTYPE WWIV\r\n", [](ConfigFields& f) { f.bbsType = 5; }},
        {"STATUS OFF\r\n", [](ConfigFields& f) { f.statusLineOn = 0; }},
        {"STATUS OFF\r\nSTATUS ON\r\n", [](ConfigFields& f) { f.statusLineOn = 1; }},
        {"MAXTIME 60\r\n", [](ConfigFields& f) { f.maxTime = 60; }},
        {"INTERNAL\r\n", [](ConfigFields& f) { f.useFossil = 0; }},
        {"STATFORE 15\r\n", [](ConfigFields& f) { f.statusFore = 15; }},
        {"STATBACK 1\r\n", [](ConfigFields& f) { f.statusBack = 1; }},
        {"MONO\r\nCOLOR1\r\n",
         [](ConfigFields& f) {
             f.colorMode = 0;
             f.color1Mode = 1;
         }},
        {"43LINE\r\n", [](ConfigFields& f) { f.use43Lines = 1; }},
        {"SOUNDBLASTER\r\n", [](ConfigFields& f) { f.soundBlaster = 1; }},
        {"SBINT 5\r\n", [](ConfigFields& f) { f.sbIrq = 5; }},
        {"SBADDR 240\r\n", [](ConfigFields& f) { f.sbAddress = 240; }},
        {"SBADDR $240\r\n", [](ConfigFields& f) { f.sbAddress = 576; }},
        {"MAXTIME 10\r\nMAXTIME 20\r\n", [](ConfigFields& f) { f.maxTime = 20; }},
    });
}

TEST(ConfigFile, KeywordsAndValuesIgnoreCaseTextKeepsIt) {
    checkFieldCases({
        {"quiet\r\n", [](ConfigFields& f) { f.quietMode = 1; }},
        {"Internal\r\n", [](ConfigFields& f) { f.useFossil = 0; }},
        {"sbaddr $2e8\r\n", [](ConfigFields& f) { f.sbAddress = 0x2E8; }},
        {"status off\r\n", [](ConfigFields& f) { f.statusLineOn = 0; }},
        {"StAtUs Off\r\nstatus on\r\n", [](ConfigFields& f) { f.statusLineOn = 1; }},
        {"bbstype wildcat\r\n", [](ConfigFields& f) { f.bbsType = 9; }},
        {"sysopfirst mIxEd\r\n", [](ConfigFields& f) { f.sysopFirstName = "mIxEd"; }},
        // A keyword must match whole: COLOR1 is not COLOR, COLORS is nothing.
        {"MONO\r\nCOLORS\r\n", [](ConfigFields& f) { f.colorMode = 0; }},
    });
}

TEST(ConfigFile, NumbersFollowTheRunTimeRule) {
    checkFieldCases({
        {"MAXTIME +45\r\n", [](ConfigFields& f) { f.maxTime = 45; }},
        {"MAXTIME -1\r\n", [](ConfigFields& f) { f.maxTime = 65535; }},
        {"MAXTIME $3c\r\n", [](ConfigFields& f) { f.maxTime = 60; }},
        {"MAXTIME -$10\r\n", [](ConfigFields& f) { f.maxTime = 65536 - 16; }},
        {"MAXTIME 70000\r\n", [](ConfigFields& f) { f.maxTime = 70000 - 65536; }},
        {"MAXTIME abc\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"MAXTIME 60abc\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"MAXTIME 60 minutes\r\n", [](ConfigFields& f) { f.maxTime = 60; }},
        {"MAXTIME    60   \r\n", [](ConfigFields& f) { f.maxTime = 60; }},
        {"MAXTIME\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"MAXTIME $\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"MAXTIME +\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"MAXTIME 6-0\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"COMPORT 258\r\n", [](ConfigFields& f) { f.comPort = 2; }},
        {"COMPORT -1\r\n", [](ConfigFields& f) { f.comPort = 255; }},
        {"COMPORT COM2\r\n", [](ConfigFields& f) { f.comPort = 0; }},
        {"STATFORE 300\r\n", [](ConfigFields& f) { f.statusFore = 44; }},
        {"SBINT 65537\r\n", [](ConfigFields& f) { f.sbIrq = 1; }},
        // The value is cut to 80 characters before it is converted: the letter falls off.
        {"MAXTIME " + repeat('0', 79) + "5x\r\n", [](ConfigFields& f) { f.maxTime = 5; }},
    });
}

TEST(ConfigFile, CommentsBlankLinesAndBlanks) {
    checkFieldCases({
        {";MAXTIME 5\r\n", nullptr},
        {" ;MAXTIME 5\r\n", nullptr},
        {"M;AXTIME 5\r\n", nullptr}, // second character
        {"   \r\n\r\nQUIET\r\n", [](ConfigFields& f) { f.quietMode = 1; }},
        {"   QUIET   \r\n", [](ConfigFields& f) { f.quietMode = 1; }},
        {"MAXTIME 5 ; five minutes\r\n", [](ConfigFields& f) { f.maxTime = 5; }},
        {"SYSOPFIRST   Jo  Ann   \r\n", [](ConfigFields& f) { f.sysopFirstName = "Jo  Ann"; }},
        {"SYSOPFIRST\r\n", [](ConfigFields& f) { f.sysopFirstName = ""; }},
        {"SYSOPLAST    \r\n", [](ConfigFields& f) { f.sysopLastName = ""; }},
        // A tab is part of a word: these are not QUIET and a number.
        {"QUIET\t\r\n", nullptr},
        {"MAXTIME\t60\r\n", nullptr},
        {"MAXTIME 60\t\r\n", [](ConfigFields& f) { f.maxTime = 0; }},
        {"BBSNAME \tTabbed\t\r\n", [](ConfigFields& f) { f.bbsName = "\tTabbed\t"; }},
    });
}

TEST(ConfigFile, TextsAreCutToTheirFields) {
    std::string longName = "Abcdefghij" + repeat('x', 60) + "0123456789TAIL"; // 84
    checkFieldCases({
        {"SYSOPFIRST " + longName + "\r\n",
         [&](ConfigFields& f) { f.sysopFirstName = longName.substr(0, 31); }},
        {"SYSOPLAST " + longName + "\r\n",
         [&](ConfigFields& f) { f.sysopLastName = longName.substr(0, 31); }},
        {"BBSNAME " + longName + "\r\n",
         [&](ConfigFields& f) { f.bbsName = longName.substr(0, 71); }},
        // Only the first 255 characters of a line are read; the next line still counts.
        {"BBSNAME " + repeat('n', 400) + "\r\nQUIET\r\n",
         [](ConfigFields& f) {
             f.bbsName = repeat('n', 71);
             f.quietMode = 1;
         }},
    });
}

TEST(ConfigFile, EveryLineEndingAndTheEndOfTheFile) {
    auto three = [](ConfigFields& f) {
        f.maxTime = 60;
        f.sysopFirstName = "Bob";
        f.quietMode = 1;
    };
    checkFieldCases({
        {"MAXTIME 60\r\nSYSOPFIRST Bob\r\nQUIET\r\n", three},
        {"MAXTIME 60\nSYSOPFIRST Bob\nQUIET\n", three},
        {"MAXTIME 60\rSYSOPFIRST Bob\rQUIET\r", three},
        {"MAXTIME 60\r\nSYSOPFIRST Bob\r\nQUIET", three}, // last line without an end
        {"MAXTIME 60\nSYSOPFIRST Bob\r\n\r\nQUIET", three},
        {"MAXTIME 60\r\n\x1AQUIET\r\n", [](ConfigFields& f) { f.maxTime = 60; }},
        {"MAXTIME 60\x1A\r\nQUIET\r\n", [](ConfigFields& f) { f.maxTime = 60; }},
    });
}

TEST(ConfigFile, EveryHostName) {
    const std::pair<const char*, unsigned> hosts[] = {
        {"LOCAL", 1},     {"SYSOP", 2},   {"PCB12", 4},     {"WWIV", 5},   {"QUICK", 7},
        {"RBBS", 7},      {"PHOENIX", 8}, {"WILDCAT", 9},   {"PCB14", 10}, {"DOORSYS", 11},
        {"SPITFIRE", 12}, {"2AM", 13},    {"spitfire", 12}, {"2am", 13},   {"DOOR32", 14},
    };
    for (const auto& [name, type] : hosts) {
        SCOPED_TRACE(name);
        // The reading goes on after the BBSTYPE line.
        ASSERT_EQ(runReader("MAXTIME 10\r\nBBSTYPE " + std::string(name) + "\r\nMAXTIME 20\r\n"),
                  -1);
        EXPECT_EQ(session.bbsType, type);
        EXPECT_EQ(session.maxTime, 20);
    }
}

// The door's own keywords: what the hook saw on each call.
struct HookCall {
    std::string keyword, value, text;
    unsigned maxTime; // a session field the hook reads
};
std::vector<HookCall> hookCalls;
void recordHookCall() {
    hookCalls.push_back(
        {configKeyword.str(), configValue.str(), configRest.str(), session.maxTime});
}

TEST(ConfigFile, UnknownKeywordsReachTheHook) {
    struct Case {
        std::string file;
        std::vector<HookCall> calls;
    };
    const std::string k90 = repeat('k', 90), v90 = repeat('v', 90);
    const Case cases[] = {
        {"MYKEY some Value  here \r\n", {{"MYKEY", "SOME", "some Value  here", 999}}},
        {"MAXTIME 42\r\nmykey\r\nOTHER x\r\n", {{"MYKEY", "", "", 42}, {"OTHER", "X", "x", 42}}},
        {"  ;note to self\r\n", {{";NOTE", "TO", "to self", 999}}},
        {"  ; a note\r\n", {{";", "A", "a note", 999}}},
        {"QUIET\t\r\n", {{"QUIET\t", "", "", 999}}},
        {"MAXTIME\t60 x\r\n", {{"MAXTIME\t60", "X", "x", 999}}},
        {"COLOR1X on\r\n", {{"COLOR1X", "ON", "on", 999}}},
        {k90 + " " + v90 + " tail\r\n",
         {{repeat('K', 80), repeat('V', 80), (v90 + " tail").substr(0, 80), 999}}},
        {"X " + repeat('t', 100) + "\r\n", {{"X", repeat('T', 80), repeat('t', 80), 999}}},
        {"QUIET\r\nMAXTIME 5\r\n", {}},
        // Comments never reach the hook: a semicolon first or second, blanks only.
        {";x\r\n ;x y\r\nM;X\r\n \r\n\r\n", {}},
        {"   ;x\r\n", {{";X", "", "", 999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file: " + c.file);
        hookCalls.clear();
        startTestMachine();
        sessionReset();
        configReset();
        configKeywordHook = recordHookCall;
        writeFile(configName, c.file);
        ASSERT_EQ(runAsProgram([] { readConfigFile(configName); }), -1);
        ASSERT_EQ(hookCalls.size(), c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(hookCalls[i].keyword, c.calls[i].keyword) << "call " << i;
            EXPECT_EQ(hookCalls[i].value, c.calls[i].value) << "call " << i;
            EXPECT_EQ(hookCalls[i].text, c.calls[i].text) << "call " << i;
            EXPECT_EQ(hookCalls[i].maxTime, c.calls[i].maxTime) << "call " << i;
        }
    }
}

TEST(ConfigFile, WithoutAHookTheLastUnknownLineStays) {
    ASSERT_EQ(runReader("FIRST one\r\nSECOND two Words\r\nQUIET\r\n"), -1);
    EXPECT_EQ(configKeyword.str(), "SECOND");
    EXPECT_EQ(configValue.str(), "TWO");
    EXPECT_EQ(configRest.str(), "two Words");
    EXPECT_EQ(session.quietMode, 1);
}

// The sysop's console after a start-up error.
void expectErrorShown(const std::string& line, std::uint32_t clockBefore) {
    EXPECT_NE(screenText().find("ERROR: " + line), std::string::npos) << screenText();
    EXPECT_EQ(speakerBellCount(), 4u);
    EXPECT_GE(machineMillisOfDay() - clockBefore, 2000u) << "the two-second pause";
}

TEST(ConfigFile, InvalidValuesEndTheProgram) {
    const std::string files[] = {
        "BBSTYPE\r\n",        "BBSTYPE FIDO\r\n",
        "BBSTYPE MAINT\r\n",  "BBSTYPE 3\r\n",
        "BBSTYPE LOCALX\r\n", "BBSTYPE LOCAL\t\r\n",
        "STATUS\r\n",         "STATUS maybe\r\n",
        "STATUS 1\r\n",       "MAXTIME 7\r\nSTATUS of\r\nQUIET\r\n",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE("file: " + file);
        std::uint32_t before = 12 * 3600 * 1000u;
        // The command line would change dropPath and bbsType; it is never read.
        EXPECT_EQ(runReader(file, {"/S", "/Pc:\\x"}), 0);
        expectErrorShown("Invalid parameter", before);
        EXPECT_EQ(session.dropPath.str(), "LEFT\\OVER\\");
        EXPECT_NE(session.bbsType, 3);
        EXPECT_EQ(session.quietMode, 0) << "nothing after the bad line is read";
    }
    // Earlier lines stay set.
    EXPECT_EQ(session.maxTime, 7);
}

TEST(ConfigFile, MissingFileEndsTheProgram) {
    std::uint32_t before = 12 * 3600 * 1000u;
    EXPECT_EQ(runReader(nullptr, {"/S", "/Pc:\\x"}), 1);
    expectErrorShown("Configuration file, TEST.CTL, is missing!", before);
    EXPECT_EQ(session.dropPath.str(), "LEFT\\OVER\\");
    // The defaults were set before the file was looked for.
    EXPECT_EQ(session.maxTime, 999);
    EXPECT_EQ(session.bbsType, 1);
}

TEST(ConfigFile, ErrorReturnsToItsCaller) {
    startTestMachine();
    std::uint32_t before = machineMillisOfDay();
    EXPECT_EQ(runAsProgram([] { configError("Something odd"); }), -1);
    expectErrorShown("Something odd", before);
    EXPECT_EQ(machineMillisOfDay() - before, 2000u);
}

} // namespace
