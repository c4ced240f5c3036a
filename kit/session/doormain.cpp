#include "kit/session/doormain.h"

#include <cstdio>
#include <string>

#include "kit/session/startup.h"
#include "platform/board.h"
#include "platform/dos.h"

// While set, the door's own kitModulesInit does nothing (startup.cpp).
extern bool kitModulesStartedByMain;

const char* const doorKitVersion = DOORKIT_VERSION;
const DoorProgram* doorProgram = nullptr;

int doorMain(int argc, char** argv, const DoorProgram& program) {
    doorProgram = &program;
    machineTakeSignals(); // before anything that could meet one
    const std::string name(program.name);
    SettingsParse parse = machineParseSettings(argc, argv);
    switch (parse.outcome) {
    case SettingsParse::Outcome::Refused:
        // Named as it was started, like the machine's own lines.
        if (parse.settings.programName.empty()) parse.settings.programName = name;
        return machineRefuse(parse);
    case SettingsParse::Outcome::Version:
        std::printf("%s%s%s (door kit %s)\n", name.c_str(), program.version.empty() ? "" : " ",
                    std::string(program.version).c_str(), doorKitVersion);
        return 0;
    case SettingsParse::Outcome::Help:
        std::printf("Usage: %s [machine settings] [--] [door parameters]\n\n%s\n%s", name.c_str(),
                    machineSettingsHelp().c_str(), std::string(program.usage).c_str());
        return 0;
    case SettingsParse::Outcome::Run: break;
    }
    machineStart(parse.settings, parse.programWords);
    kitModulesStartedByMain = false;
    kitModulesInit(); // as the program starts, before the door's own code
    kitModulesStartedByMain = true;
    // An end that unwinds (the machine in its test mode) leaves the flag as it found it.
    struct DoorRun {
        ~DoorRun() { kitModulesStartedByMain = false; }
    } doorRun;
    program.door();
    halt(0);
}
