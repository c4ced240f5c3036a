// The one machine a fuzz target runs on: no terminal, the virtual clock, drive C: on a folder of
// its own, and a program end that returns to the target.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/board.h"

// Starts the machine on first use; returns the host folder of drive C:.
inline const std::string& fuzzMachineFolder(const char* name) {
    static const std::string folder = [name] {
        std::string pattern = std::string("/tmp/fuzz_") + name + "_XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        MachineSettings settings;
        settings.console = ConsoleKind::None;
        settings.virtualClock = true;
        settings.clockStart = 12 * 3600;
        settings.driveC = made;
        machineStart(settings, {});
        machineSetThrowOnEnd(true);
        return std::string(made);
    }();
    return folder;
}
