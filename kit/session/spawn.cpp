#include "kit/session/spawn.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/comm/port.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/statusline.h"
#include "platform/eventlog.h"
#include "platform/serial.h"

namespace {

constexpr std::size_t rowWidth = 80;

// After the program: the status line again (the kit's or the door's), or a blank row.
void endRunning() {
    if (session.statusLineOn == 1) {
        session.statusRedraw = 1;
        refreshStatusLine();
    } else {
        doorStatusWrite(1, std::string(rowWidth, ' '), 7, 0);
    }
}

} // namespace

int doorSpawn(std::string_view program, std::span<const std::string_view> args) {
    std::string shown(program);
    std::vector<std::string> words;
    for (std::string_view arg : args) {
        words.emplace_back(arg);
        shown += ' ';
        shown += arg;
    }
    if (session.localMode == 1) {
        eventLog("not run, a local session has no caller's line: " + shown);
        return -1;
    }
    watchCarrier();    // a caller gone already: the door ends here
    portFlushOutput(); // the door's output reaches the caller before the program's
    std::string running = "Running for the caller: " + shown;
    running.resize(std::max(running.size(), rowWidth), ' '); // over the whole row
    doorStatusWrite(1, running);
    eventLog("running for the caller: " + shown);
    // What it says on its standard error (sz names a file it cannot open) is for the sysop.
    std::string name(program.substr(program.find_last_of("/\\") + 1));
    int code =
        serialExec(callerPort(), std::string(program), words,
                   [&name](std::string_view line) { eventLog(name + ": " + std::string(line)); });
    eventLog(code < 0 ? "could not run: " + shown : shown + ": exit code " + std::to_string(code));
    endRunning();
    watchCarrier(); // a hang-up while it ran ends the door now
    return code;
}
