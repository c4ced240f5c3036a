// Any bytes through the local ANSI interpreter: no crash, no endless loop, and the cursor always
// inside the window. The first byte picks the screen, the second where the text is split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/ansi/ansi.h"
#include "platform/board.h"
#include "platform/crt.h"
#include "platform/speaker.h"

namespace {

void checkCursor() {
    int width = crtWindowRight() - crtWindowLeft() + 1;
    int height = crtWindowBottom() - crtWindowTop() + 1;
    int x = crtWhereX();
    int y = crtWhereY();
    if (x < 1 || x > width || y < 1 || y > height) std::abort();
}

void chooseScreen(std::uint8_t choice) {
    crtTextMode((choice & 1) != 0 ? crtCO80 + crtFont8x8 : crtCO80);
    switch ((choice >> 1) & 3) {
    case 1:
        crtWindow(1, 1, 80, crtScreenRows() - 1);
        break; // the door's window over the status line
    case 2: crtWindow(20, 5, 60, 15); break;
    case 3: crtWindow(10, 10, 14, 12); break; // narrower than a tab stop
    default: break;
    }
    crtSetTextAttr(static_cast<std::uint8_t>(choice));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        MachineSettings settings;
        settings.console = ConsoleKind::None;
        settings.virtualClock = true;
        settings.clockStart = 12 * 3600;
        machineStart(settings, {});
        return true;
    }();
    (void)started;
    if (size < 2) return 0;

    ansiInit();
    chooseScreen(data[0]);
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t split = data[1] % (text.size() + 1);
    ansiWrite(text.substr(0, split));
    checkCursor();
    ansiWrite(text.substr(split));
    checkCursor();
    speakerClearLog(); // the log would grow for the whole run
    return 0;
}
