// The one machine a fuzz target runs on: no terminal, the virtual clock, drive C: on a folder of
// its own, and a program end that returns to the target.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/board.h"

// Starts the machine on first use; returns the host folder of drive C:, made in the temporary
// folder (TMPDIR, else /tmp) and removed when the target exits.
inline const std::string& fuzzMachineFolder(const char* name) {
    static const std::string folder = [name] {
        const char* temporary = std::getenv("TMPDIR");
        std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
        std::string pattern = base + "/fuzz_" + name + "_XXXXXX";
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr) std::abort();
        static std::string madeFolder = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(madeFolder, ignored);
        });
        MachineSettings settings;
        settings.console = ConsoleKind::None;
        settings.virtualClock = true;
        settings.clockStart = 12 * 3600;
        settings.driveC = made;
        machineStart(settings, {});
        machineSetThrowOnEnd(true);
        // Each input is a program run that ends: its lines would fill the target's log, which
        // holds the fuzzer's own lines and any sanitizer's report.
        machineSetQuietEnd(true);
        return std::string(made);
    }();
    return folder;
}
