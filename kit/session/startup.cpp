#include "kit/session/startup.h"

#include "kit/ansi/ansi.h"
#include "kit/comm/port.h"
#include "kit/comm/uart.h"
#include "kit/config/config.h"
#include "kit/dropfiles/dropfiles.h"
#include "kit/dropfiles/hosttypes.h"
#include "kit/session/doormain.h"
#include "kit/session/doortext.h"
#include "kit/session/helpbox.h"
#include "kit/session/hotkeys.h"
#include "kit/session/output.h"
#include "kit/session/session.h"
#include "kit/util/util.h"
#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/machine.h"

#include <string>

namespace {

// The caller's last output gets this long to leave at the end (the machine's clock); a caller
// who stopped reading, or a line that holds its bytes, does not keep the node longer.
constexpr std::int64_t endFlushMillis = 3000;
// The first part of it answers as soon as the line takes more; then it goes in slices that cost
// the virtual clock no real time.
constexpr std::int64_t endFlushPromptMillis = 100;
constexpr std::uint32_t endFlushSliceMillis = 10;

// The port's flush, with a deadline: what is still queued for the caller leaves while he is
// there, for endFlushMillis at most; what is left then is dropped.
void flushCallerOutput() {
    std::int64_t start = machineMillis();
    for (;;) {
        if (portOutputSent() || !portCarrier()) break;
        std::int64_t waited = machineMillis() - start;
        if (waited >= endFlushMillis) break;
        if (waited < endFlushPromptMillis)
            cpuRelax();
        else
            crtDelay(endFlushSliceMillis);
    }
    // The UART driver's transmit interrupt stays armed over a purge until the line takes the
    // byte it holds, so its drain is not asked again: nothing is left to wait for.
    portPurgeOutput();
}

// The drop file the host type reads (a DOS name, the node's digit in place of x), or empty for a
// logon that reads none.
std::string dropFileRead() {
    const HostType* host = hostType(session.bbsType);
    if (host == nullptr || host->reader == nullptr || host->dropFile == "n/a") return {};
    std::string name(host->dropFile);
    std::size_t x = name.find('x');
    if (x != std::string::npos) name.replace(x, 1, std::to_string(session.nodeNumber));
    return std::string(session.dropPath.view()) + name;
}

// The start as the host's log sees it: the node, the drop file, the caller's name as the drop
// file wrote it.
void logSessionStart() {
    eventLogStart(session.nodeNumber, dropFileRead(), doorCallerName());
}

// Who is on which node, for the sysop's list of running doors (statsdoor --nodes).
void publishCaller() {
    machineMonitorSetInfo("node", intToStr(session.nodeNumber).view());
    machineMonitorSetInfo("caller", doorCallerName());
}

// The FOSSIL's message names the DOS driver; on this machine a port answers once a line is
// wired to it.
std::string unwiredPortLine() {
    std::uint8_t port = callerPort();
    std::string dropFile = dropFileRead();
    std::string names = (dropFile.empty() ? std::string("the drop file") : dosReadPath(dropFile)) +
                        " names COM" + std::to_string(port);
    if (port < 1 || port > 4)
        return names + ", and the machine has COM1 to COM4 only (--com1= to --com4=)";
    std::string setting = "--com" + std::to_string(port) + "=";
    std::string line = names + ", and no line is wired to it: give " + setting +
                       "LINE (stdio, fd:N, tcp:HOST:PORT, listen:[HOST:]PORT or tty:DEVICE)";
    const auto& wired = machineSettings().comLines;
    for (std::size_t i = 0; i < wired.size(); ++i)
        if (!wired[i].empty())
            line += "; --com" + std::to_string(i + 1) + "=" + wired[i] + " is given";
    return line;
}

// A local session sends its caller nothing: a caller on a wired line would sit before a blank
// screen until he hung up. Empty when no line is wired.
std::string localWithLineWired() {
    const auto& wired = machineSettings().comLines;
    std::string lines;
    for (std::size_t i = 0; i < wired.size(); ++i)
        if (!wired[i].empty())
            lines +=
                (lines.empty() ? "" : ", ") + ("--com" + std::to_string(i + 1)) + "=" + wired[i];
    if (lines.empty()) return {};
    std::string dropFile = dropFileRead();
    std::string local = dropFile.empty()
                            ? std::string("a local logon (no drop file) sends the caller nothing")
                            : dosReadPath(dropFile) +
                                  " names a local caller (no port), and a local session sends "
                                  "the caller nothing";
    return local + ", yet " + lines +
           " is wired: a caller on it sees a blank screen until he hangs up; have the host "
           "write the caller's port (DOOR.SYS line 1 COM1:, DOOR32.SYS comm type 2) or set "
           "BBSTYPE to a drop file it writes with the port, or leave the line out for a local "
           "logon";
}

} // namespace

// Set by doorMain while its door runs: the modules have started as the program started.
bool kitModulesStartedByMain = false;

void kitModulesInit() {
    // A door's own call under doorMain (as doors written before doorMain started the modules
    // make) would only empty the record again and show the ANSI driver's line twice.
    if (kitModulesStartedByMain) return;
    sessionReset();
    configReset();
    uartInit();
    portInit();
    utilInit();
    ansiInit();
}

// The program record's credit lines, one doorWriteLine each, so that they reach the caller as
// well as the sysop; a door that gives none sends none.
void showCredits() {
    if (doorProgram == nullptr) return;
    std::string_view credit = doorProgram->credit;
    while (!credit.empty()) {
        std::size_t end = credit.find('\n');
        doorWriteLine(credit.substr(0, end));
        if (end == std::string_view::npos) break;
        credit.remove_prefix(end + 1);
    }
}

void doorInit(std::string_view fileName) {
    // Until start-up is through, an end is a failure whose message the sysop must still be able
    // to read once the terminal is given back.
    eventEndIsFailure(true);
    session.savedTextMode = crtLastMode();
    session.lastForeground = 99;
    session.foregroundCache = 0;
    session.remoteTypeAhead.clear();
    session.localAnsi = 0;

    session.screenRows = 25;
    crtClrScr();
    crtWindow(1, 1, 80, 24);

    session.nodeNumber = 1;
    session.pendingKey = 0;

    session.savedExitProc = exitProc;
    exitProc = doorExitRoutine;
    session.statusRedraw = 1;
    setupHotKeys();

    readConfigFile(fileName);
    eventLogNode(session.nodeNumber); // the command line has given it

    session.screenRows = 25;
    if (session.use43Lines == 1) {
        crtTextMode(crtCO80 + crtFont8x8);
        session.screenRows = static_cast<std::uint8_t>(crtScreenRows());
    }
    crtClrScr();
    crtWindow(1, 1, 80, session.screenRows - 1);

    setLocalForeground(7);
    setLocalBackground(0);
    session.defaultForeground = 7;
    session.defaultBackground = 0;

    PString<255> first = paramStr(1);
    if (first == "?" || first == "/?") {
        eventEndIsFailure(false);
        showHotKeyHelp();
        halt(0);
    }

    std::uint16_t hundredths;
    dosGetTime(session.startHour, session.startMinute, session.startSecond, hundredths);

    loadDropFile(session.bbsType);
    logSessionStart();
    if (session.localMode == 1) {
        std::string wired = localWithLineWired();
        if (!wired.empty()) eventWarnNow(wired);
    }
    showSystemInfo();

    if (session.localMode == 0) {
        if (session.useFossil == 1)
            portUseFossil();
        else
            portUseInternal();
        portSelect(callerPort());
        portSetBaud(session.baudRate);
        session.portSelected = 1;
    }
    if (session.useFossil == 1 && portOpened == 0 && session.localMode == 0) {
        crtWriteLine();
        crtWriteLine("Fossil was not initialized properly! You should change to INTERNAL");
        crtWriteLine("communications routines.");
        // The door clears the screen next: the warning is kept for a failure at the end.
        eventKeepLine("Fossil was not initialized properly! You should change to INTERNAL");
        eventKeepLine("communications routines.");
        eventWarning(unwiredPortLine());
        crtDelay(1000);
    }

    doorSetForeground(session.defaultForeground);
    doorSetBackground(session.defaultBackground);

    session.moreEnabled = 1;
    session.lineCount = 1;
    session.timeCheckOn = 1;
    session.timeAdjust = 0;
    session.macroText.clear();
    session.typeAhead.clear();
    session.minMinutesLeft = 1;
    session.timeoutFile.clear();

    showCredits();

    session.userFirstName = upCaseString(session.userFirstName);
    session.userLastName = upCaseString(session.userLastName);
    if (session.nodeNumber == 0) session.nodeNumber = 1;
    publishCaller();

    assignDoorText(session.doorText);
    doorTextRewrite(session.doorText);
    eventEndIsFailure(false);
}

void doorExitRoutine() {
    if (session.localMode == 0 && session.portSelected == 1) {
        flushCallerOutput();
        crtWriteLine("De-initializing fossil.");
        portClose();
    }
    crtTextMode(session.savedTextMode);
    setNormalCursor();
    exitProc = session.savedExitProc;
}
