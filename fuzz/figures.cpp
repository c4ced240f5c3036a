// Any bytes as the door's "Door.sys" through the statistics screen: the screen is drawn whatever
// the file holds, the program never ends there (the file is there), the local screen's cursor
// stays inside its window through the values' escape sequences, and the screen is left where
// the prompt goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/statsdoor.h"
#include "fuzz/fuzz_machine.h"
#include "kit/ansi/ansi.h"
#include "kit/session/session.h"
#include "platform/crt.h"
#include "platform/machine.h"
#include "platform/speaker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzzMachineFolder("figures");
    {
        std::ofstream out(folder + "/Door.sys", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The door reads its figures from the current folder; libFuzzer's own paths may be relative
    // to the one it started in.
    std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    sessionReset();
    session.localMode = 1;
    ansiInit();
    crtWindow(1, 1, 80, 24);
    crtClrScr();
    try {
        showStatistics();
    } catch (const ProgramEnded&) {
        std::abort();
    }
    std::filesystem::current_path(started);
    if (crtWhereX() != 27 || crtWhereY() != 20) std::abort();
    speakerClearLog(); // ANSI music in a value would grow the log for the whole run
    return 0;
}
