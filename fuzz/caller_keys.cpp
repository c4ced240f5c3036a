// Any bytes from a caller, through each driver (the FOSSIL and the kit's own UART driver over the
// 8250 model), into the kit's key reading with the sysop's hot-keys, the status line and the
// carrier watch live: no caller byte becomes a local key, a hot-key (the DOS shell among them) or
// a change of the caller's time; every key the door gets came from the caller, as itself or as
// a cursor key; and the caller's hang-up after the last byte ends the program with code 0.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "kit/comm/port.h"
#include "kit/session/hotkeys.h"
#include "kit/session/input.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"
#include "platform/board.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/speaker.h"

namespace {

// Every sysop function a hot-key could run.
void tripwire() {
    std::abort();
}

// The caller's bytes reach a fresh machine through a socket pair; what the caller's socket
// cannot take at once is left out (libFuzzer's inputs are far smaller). The caller hangs up once
// the machine has gone quiet: every byte has been taken, and the door waits for more.
void readAsDoor(const std::uint8_t* data, std::size_t size, bool fossil) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    MachineSettings settings;
    settings.console = ConsoleKind::None;
    settings.virtualClock = true;
    settings.clockStart = 12 * 3600;
    settings.driveC = fuzzMachineFolder("caller_keys");
    settings.comLines[0] = "fd:" + std::to_string(pair[0]);
    machineStart(settings, {});
    machineSetThrowOnEnd(true);

    // The session as start-up leaves it for a remote caller, the hot-keys bound to tripwires.
    kitModulesInit();
    session.localMode = 0;
    session.screenRows = 25;
    crtWindow(1, 1, 80, 24);
    session.statusLineOn = 1;
    session.statusRedraw = 1;
    session.timeCheckOn = 1;
    session.timeLeft = 999;
    session.minMinutesLeft = 1;
    std::uint16_t hundredths;
    dosGetTime(session.startHour, session.startMinute, session.startSecond, hundredths);
    // As the kit's exit routine does: the UART driver's rings go back with the port.
    exitProc = [] { portClose(); };
    setupHotKeys();
    session.hotKeyHandler.fill(tripwire);
    if (fossil)
        portUseFossil();
    else
        portUseInternal();
    portSelect(1);
    portSetBaud(38400);

    // The caller types once the port is open: a byte before it would be the driver's to drop.
    int peer = pair[1];
    fcntl(peer, F_SETFL, O_NONBLOCK);
    ssize_t sent = size > 0 ? ::write(peer, data, size) : 0;
    std::size_t given = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    std::array<bool, 256> sentByte{};
    bool cursorKeys = false;
    // The follower of an escape that is no "[" comes with the next call as it is, before the
    // Ctrl-N test: so an escape and then a Ctrl-N hand the door a 14.
    bool escapeThenCtrlN = false;
    for (std::size_t i = 0; i < given; ++i) {
        escapeThenCtrlN = escapeThenCtrlN || (data[i] == 14 && sentByte[27]);
        cursorKeys = cursorKeys || (data[i] == '[' && sentByte[27]); // NULs between are dropped
        sentByte[data[i]] = true;
    }
    // Without the bytes the input routine treats apart, the door reads what was typed, byte for
    // byte: the FOSSIL holds what waits, and the UART driver's ring holds this much.
    bool plain =
        !sentByte[0] && !sentByte[1] && !sentByte[14] && !sentByte[27] && (fossil || given < 2048);
    std::string typed(reinterpret_cast<const char*>(data), given), read;
    std::uint64_t seen = machineActivity;
    std::size_t keysSeen = 0;
    int quiet = 0;
    // The caller hangs up once the door has stopped getting on: nothing moved on the machine, the
    // line has read everything, and no key reached the door (one that waits in the UART driver's
    // ring moves nothing on the machine when the door takes it).
    machineSetIdleHook([&] {
        if (peer < 0) return;
        int unread = 0; // what the line has not read from the host yet
        ioctl(pair[0], FIONREAD, &unread);
        if (machineActivity != seen || unread > 0 || read.size() != keysSeen) {
            keysSeen = read.size();
            quiet = 0;
        } else if (++quiet == 3) {
            close(peer);
            peer = -1;
            return;
        }
        // The caller is still there: the machine looks again at once instead of sleeping on
        // the host, so that a run costs the bytes and not the machine's idle waits.
        machineNoteActivity();
        machineWantPoint();
        seen = machineActivity;
    });

    try {
        for (;;) {
            std::uint8_t key = 0;
            doorReadChar(key);
            if (key == 0 || key == 1 || (key == 14 && !escapeThenCtrlN)) std::abort();
            bool cursor = key == 5 || key == 24 || key == 4 || key == 19;
            if (!sentByte[key] && !(cursor && cursorKeys)) std::abort();
            if (session.lastKeyRemote != 1 || session.timeAdjust != 0) std::abort();
            if (crtKeyPressed()) std::abort(); // the BIOS keyboard holds a key
            if (read.size() >= given) std::abort();
            read.push_back(static_cast<char>(key));
        }
    } catch (const ProgramEnded& ended) {
        if (ended.code != 0) std::abort();
    }
    if (session.timeAdjust != 0) std::abort();
    if (plain && read != typed) std::abort();
    if (peer >= 0) std::abort(); // the program ended before the caller had gone
    machineSetIdleHook(nullptr);
    close(pair[0]);
    speakerClearLog();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAsDoor(data, size, true);
    readAsDoor(data, size, false);
    return 0;
}
