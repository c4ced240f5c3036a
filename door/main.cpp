// statsdoor: the machine's settings, then the door's own command line.
#include <cstdio>
#include <string>

#include "door/statsdoor.h"
#include "platform/board.h"

namespace {
constexpr const char* doorUsage =
    "The door's own command line (after the machine's settings):\n"
    "  ? or /?     show the sysop's hot-key help and end\n"
    "  /L          local logon (type a name at the local keyboard)\n"
    "  /M          maintenance run as SYSTEM MAINT\n"
    "  /S          read DORINFOx.DEF (QuickBBS)\n"
    "  /Nnumber    node number\n"
    "  /Pdir       directory of the drop file\n"
    "The configuration file QBXINF.CTL and Door.sys are read from the current directory.\n";
}

int main(int argc, char** argv) {
    machineTakeSignals(); // before anything that could meet one
    SettingsParse parse = machineParseSettings(argc, argv);
    switch (parse.outcome) {
    case SettingsParse::Outcome::Refused:
        std::fprintf(stderr, "%s: %s\n", parse.settings.programName.c_str(), parse.error.c_str());
        return 2;
    case SettingsParse::Outcome::Help:
        std::printf("Usage: statsdoor [machine settings] [--] [door parameters]\n\n%s\n%s",
                    machineSettingsHelp().c_str(), doorUsage);
        return 0;
    case SettingsParse::Outcome::Run: break;
    }
    machineStart(parse.settings, parse.programWords);
    statsDoorMain();
}
