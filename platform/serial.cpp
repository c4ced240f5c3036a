#include "platform/serial.h"

#include <algorithm>
#include <cstdio>

#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/eventlog.h"
#include "platform/fossil.h"
#include "platform/host/line.h"
#include "platform/host/terminal.h"
#include "platform/ioport.h"
#include "platform/pic.h"
#include "platform/uart8250.h"

namespace {

struct ComPort {
    std::uint16_t base;
    int irq;
    int source; // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3
};
constexpr ComPort comPorts[4] = {{0x3F8, 4, 0}, {0x2F8, 3, 0}, {0x3E8, 4, 1}, {0x2E8, 3, 1}};

Uart8250 uarts[4];
SerialLine* lines[4] = {};
bool started = false;
std::function<void(int port)> listenHook;

void hangUpAll() {
    for (auto* line : lines)
        if (line) line->hangUp();
}

// A listen: line is about to wait for its caller: the sysop sees what the door waits for, the
// port that listen:0 took included, on the terminal, else on standard error; and the log has it.
bool tellWaiting(int index, const std::string& value, const std::string& host, int port) {
    if (listenHook) listenHook(port);
    std::string where = host + ":" + std::to_string(port);
    eventLog("COM" + std::to_string(index + 1) + " " + value + ": waiting for a caller on " +
             where);
    if (!terminalIsOpen()) {
        bool stdio = std::ranges::any_of(machineSettings().comLines, lineUsesStdio);
        if (!lineStandardErrorIsCaller(stdio)) {
            const std::string& program = machineSettings().programName;
            std::string line = (program.empty() ? "" : program + ": ") + "--com" +
                               std::to_string(index + 1) + "=" + value +
                               ": waiting for a caller on " + where + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
        return false;
    }
    crtWriteLine("Waiting for a caller on " + where + " ...");
    terminalPresent();
    return true;
}

// Why a listen: line stopped waiting for its caller before one came.
enum class WaitEnd { None, Signal, CtrlC, TerminalGone };
WaitEnd waitEnd = WaitEnd::None;

// The program does not run yet while a line waits for its caller, and the sysop's terminal is
// raw already: Ctrl-C there is a key, not SIGINT. The wait stops on a signal, on that key
// (as SIGINT), and on the terminal going away (as a hang-up); other keys are dropped.
bool stopWaiting() {
    machineServeJobControl();
    if (machinePendingSignal() != MachineSignal::None) {
        waitEnd = WaitEnd::Signal;
        return true;
    }
    if (!terminalIsOpen()) return false;
    if (!terminalReadKeys()) {
        waitEnd = WaitEnd::TerminalGone;
        return true;
    }
    bool ctrlC = false;
    while (crtKeysWaiting() > 0) {
        char key = crtReadKey();
        if (key == 0)
            crtReadKey(); // the scan code of an extended key
        else if (key == 3)
            ctrlC = true;
    }
    if (ctrlC) waitEnd = WaitEnd::CtrlC;
    return ctrlC;
}

void fail(int index, const std::string& value, const std::string& why) {
    serialShutdown();
    machineSetFinalMessage("--com" + std::to_string(index + 1) + "=" + value + ": " + why);
    machineEnd(2);
}

} // namespace

bool serialPointsOn = false; // from the end of serialStart to the start of serialShutdown
Uart8250* serialWired[4] = {};
int serialWiredCount = 0;

std::string serialCheckLine(const std::string& value) {
    if (value.empty()) return {};
    LineSetting setting;
    return lineParse(value, setting);
}

void serialStart(const MachineSettings& settings) {
    serialShutdown();
    ioUnmapAll();
    cpuReset();
    picReset();
    started = true;
    for (int i = 0; i < 4; ++i) {
        const std::string& value = settings.comLines[i];
        if (!value.empty()) {
            LineSetting setting;
            std::string why = lineParse(value, setting);
            bool told = false;
            LineWaiting waiting;
            waiting.told = [&](const std::string& host, int port) {
                told = tellWaiting(i, value, host, port);
            };
            waiting.watchFd = terminalInputFd();
            waiting.stop = stopWaiting;
            waitEnd = WaitEnd::None;
            if (why.empty()) lines[i] = lineOpen(setting, why, waiting);
            // The screen is blank again once the caller is in (or none came).
            if (told) crtClrScr();
            switch (waitEnd) {
            case WaitEnd::Signal: machineEndOnSignal(machinePendingSignal());
            case WaitEnd::CtrlC: machineEndOnSignal(MachineSignal::Interrupt);
            case WaitEnd::TerminalGone: machineEndOnSignal(MachineSignal::Hangup);
            case WaitEnd::None: break;
            }
            if (!lines[i]) fail(i, value, why);
        }
    }
    Uart8250* models[4];
    for (int i = 0; i < 4; ++i) {
        uartModelReset(uarts[i], comPorts[i].base, comPorts[i].irq, comPorts[i].source, lines[i]);
        models[i] = &uarts[i];
    }
    fossilServiceReset(lines, models);
    setIntVec(fossilVector, fossilService);
    serialWiredCount = 0;
    for (int i = 0; i < 4; ++i)
        if (lines[i]) serialWired[serialWiredCount++] = &uarts[i];
    serialPointsOn = true;
    // SIGHUP means the caller has gone; with no line wired the machine's own rule stands.
    for (auto* line : lines)
        if (line) {
            machineSetHangupHandler(hangUpAll);
            break;
        }
}

void serialShutdown() {
    if (!started) return;
    started = false;
    serialPointsOn = false;
    serialWiredCount = 0;
    for (int i = 0; i < 4; ++i) {
        // A byte still in the holding register (a paced line not yet ready) goes out with the
        // rest of the line's output rather than being lost as the line closes.
        if (uarts[i].line && uartModelHolding(uarts[i])) {
            uarts[i].line->send(uarts[i].thr);
            uartModelByteLeft(uarts[i]);
        }
        uarts[i].line = nullptr;
        lineClose(lines[i]);
        lines[i] = nullptr;
    }
    machineSetHangupHandler(nullptr);
    SerialLine* none[4] = {};
    Uart8250* models[4] = {};
    fossilServiceReset(none, models);
}

bool serialLinesHungUp() {
    bool wired = false;
    for (auto* line : lines) {
        if (!line) continue;
        if (line->carrier()) return false;
        wired = true;
    }
    return wired;
}

namespace {
SerialLine* lineOf(int comPort) {
    return comPort >= 1 && comPort <= 4 ? lines[comPort - 1] : nullptr;
}
} // namespace

int serialExec(int comPort, const std::string& program, const std::vector<std::string>& args,
               const std::function<void(std::string_view line)>& said) {
    SerialLine* line = lineOf(comPort);
    if (line == nullptr) return -1;
    Uart8250& uart = uarts[comPort - 1];
    if (uart.line && uartModelHolding(uart) && line->canSend()) {
        line->send(uart.thr);
        uartModelByteLeft(uart);
    }
    machineFlush();
    int in = -1, out = -1;
    if (!lineLend(line, in, out)) return -1;
    machinePresent(); // the sysop sees what runs for as long as it runs
    int code = dosExecOn(
        in, out, program, args, [line] { return !lineLentCarrier(line); }, said);
    lineTakeBack(line);
    // The devices learn now what happened meanwhile (a carrier gone), not at some later point.
    if (serialPointsOn) serialPump();
    return code;
}

bool serialTranslatesUtf8(int comPort) {
    return lineTranslatesUtf8(lineOf(comPort));
}

bool serialStartUtf8(int comPort) {
    return lineStartUtf8(lineOf(comPort));
}

void serialSetListenHook(std::function<void(int port)> hook) {
    listenHook = std::move(hook);
}
