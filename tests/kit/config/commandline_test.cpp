// The command line: host choice, node number and drop-file directory over the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "kit/config/config.h"
#include "kit/session/session.h"

namespace {

struct CommandLineCase {
    std::vector<std::string> words;
    CommandLineHost host;
    unsigned bbsType; // the file says PCB14 (10)
    unsigned nodeNumber;
    std::string dropPath;
};

const char* hostName(CommandLineHost h) {
    switch (h) {
    case CommandLineHost::None: return "None";
    case CommandLineHost::Maint: return "Maint";
    case CommandLineHost::Local: return "Local";
    case CommandLineHost::Type3: return "Type3";
    }
    return "?";
}

TEST(CommandLine, ParametersOverTheConfiguration) {
    using H = CommandLineHost;
    const CommandLineCase cases[] = {
        {{}, H::None, 10, 1, ""},
        {{"/l"}, H::Local, 1, 1, ""},
        {{"/L"}, H::Local, 1, 1, ""},
        {{"-L"}, H::None, 10, 1, ""},
        {{"L"}, H::None, 10, 1, ""},
        {{"/LOCAL"}, H::Local, 1, 1, ""},
        {{"/M"}, H::Maint, 0, 1, ""},
        {{"/Maint"}, H::Maint, 0, 1, ""},
        {{"/S"}, H::Type3, 3, 1, ""},
        {{"/s1"}, H::Type3, 3, 1, ""},
        {{"/L", "/M"}, H::Maint, 0, 1, ""},
        {{"/M", "/L"}, H::Local, 1, 1, ""},
        {{"/S", "/L"}, H::Local, 1, 1, ""},
        {{"/N"}, H::None, 10, 0, ""},
        {{"/N3"}, H::None, 10, 3, ""},
        {{"/n7"}, H::None, 10, 7, ""},
        {{"/N300"}, H::None, 10, 44, ""},
        {{"/N12abc"}, H::None, 10, 0, ""},
        {{"/N$10"}, H::None, 10, 16, ""},
        {{"/N$ff"}, H::None, 10, 255, ""},
        {{"/N-1"}, H::None, 10, 255, ""},
        {{"/N+2"}, H::None, 10, 2, ""},
        {{"/N4", "/N5"}, H::None, 10, 5, ""},
        {{"/P"}, H::None, 10, 1, "\\"},
        {{"/Pc:\\bbs"}, H::None, 10, 1, "c:\\bbs\\"},
        {{"/Pc:\\bbs\\"}, H::None, 10, 1, "c:\\bbs\\"},
        {{"/pd:\\Node1\\Drop"}, H::None, 10, 1, "d:\\Node1\\Drop\\"},
        {{"/Pa", "/Pb"}, H::None, 10, 1, "b\\"},
        {{"/S", "/N2", "/Pc:\\drop"}, H::Type3, 3, 2, "c:\\drop\\"},
        {{"/"}, H::None, 10, 1, ""},
        {{"/?"}, H::None, 10, 1, ""},
        {{"?"}, H::None, 10, 1, ""},
        {{"/X", "/Z9", "N5"}, H::None, 10, 1, ""},
        {{"/L", "/"}, H::Local, 1, 1, ""},
        // The longest folders the session holds, with and without their closing backslash.
        {{"/P" + std::string(254, 'd')}, H::None, 10, 1, std::string(254, 'd') + "\\"},
        {{"/P" + std::string(254, 'd') + "\\"}, H::None, 10, 1, std::string(254, 'd') + "\\"},
    };
    for (const CommandLineCase& c : cases) {
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        SCOPED_TRACE("command line: " + line);
        startTestMachine(c.words);
        sessionReset();
        configReset();
        session.nodeNumber = 1; // as doorInit leaves it
        session.dropPath = "LEFT\\OVER\\";
        writeFile("TEST.CTL", "BBSTYPE PCB14\r\n");
        ASSERT_EQ(runAsProgram([] { readConfigFile("TEST.CTL"); }), -1);
        EXPECT_STREQ(hostName(commandLineHost), hostName(c.host));
        EXPECT_EQ(session.bbsType, c.bbsType);
        EXPECT_EQ(session.nodeNumber, c.nodeNumber);
        EXPECT_EQ(session.dropPath.str(), c.dropPath);
    }
}

TEST(CommandLine, ADropFolderTooLongForTheSessionIsRefused) {
    for (const std::string& folder : {std::string(255, 'd'), std::string(300, 'd') + "\\"}) {
        SCOPED_TRACE(std::to_string(folder.size()) + " characters");
        startTestMachine({"/L", "/P" + folder});
        sessionReset();
        configReset();
        writeFile("TEST.CTL", "BBSTYPE PCB14\r\n");
        EXPECT_EQ(runAsProgram([] { readConfigFile("TEST.CTL"); }), 0);
        EXPECT_EQ(screenRow(1).substr(0, 35), "ERROR: Drop file path is too long! ");
    }
}

TEST(CommandLine, ReadAgainStartsFromNone) {
    startTestMachine({"/N9"});
    sessionReset();
    configReset();
    commandLineHost = CommandLineHost::Maint;
    session.dropPath = "OLD\\";
    parseCommandLine();
    EXPECT_EQ(commandLineHost, CommandLineHost::None);
    EXPECT_EQ(session.dropPath.str(), "");
    EXPECT_EQ(session.nodeNumber, 9);
}

} // namespace
