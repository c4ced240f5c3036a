#include "kit/session/doormain.h"

#include <cstdio>
#include <string>

#include "platform/board.h"
#include "platform/dos.h"

const DoorProgram* doorProgram = nullptr;

int doorMain(int argc, char** argv, const DoorProgram& program) {
    doorProgram = &program;
    machineTakeSignals(); // before anything that could meet one
    const std::string name(program.name);
    SettingsParse parse = machineParseSettings(argc, argv);
    switch (parse.outcome) {
    case SettingsParse::Outcome::Refused:
        // Named as it was started, like the machine's own lines.
        std::fprintf(stderr, "%s: %s\n",
                     parse.settings.programName.empty() ? name.c_str()
                                                        : parse.settings.programName.c_str(),
                     parse.error.c_str());
        return 2;
    case SettingsParse::Outcome::Help:
        std::printf("Usage: %s [machine settings] [--] [door parameters]\n\n%s\n%s", name.c_str(),
                    machineSettingsHelp().c_str(), std::string(program.usage).c_str());
        return 0;
    case SettingsParse::Outcome::Run: break;
    }
    machineStart(parse.settings, parse.programWords);
    program.door();
    halt(0);
}
