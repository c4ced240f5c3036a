// The door that bench_screen_rate runs as a program of its own: the kit's start-up from the
// QBXINF.CTL and DOOR.SYS of the current directory, a key from the caller (once the benchmark has
// the sysop's screen in place), a line "START" to the caller, a second key (once the caller has
// read everything before the file, so that its clock starts at the file's first byte), the file
// ART shown with doorShowFile, and the end once the caller has it all. Not a benchmark by itself.
// Usage: bench_showfile_door [machine settings]
#include <cstdint>
#include <cstdio>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/output.h"
#include "kit/session/showfile.h"
#include "kit/session/startup.h"
#include "platform/board.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
    SettingsParse parse = machineParseSettings(argc, argv);
    if (parse.outcome != SettingsParse::Outcome::Run) {
        std::fprintf(stderr, "bench_showfile_door: %s\n", parse.error.c_str());
        return 2;
    }
    machineStart(parse.settings, parse.programWords);
    kitModulesInit();
    doorInit("QBXINF.CTL");
    std::uint8_t go;
    doorReadChar(go);
    doorWriteLine("START");
    doorReadChar(go);
    doorShowFile("ART");
    portFlushOutput();
    halt(0);
}
