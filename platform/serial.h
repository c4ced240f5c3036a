// The serial side of the machine: the lines behind COM1 to COM4 (--com1= to --com4=), the four
// 8250 UARTs on the port bus, the 8259 they interrupt through, and the FOSSIL service on INT 14h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "platform/uart8250.h"

// Checks one --comN= value; empty when it is good, else why not (one line).
std::string serialCheckLine(const std::string& value);
// Called by machineStart after the console is up, and by machineEnd before it ends. A line that
// cannot be opened (no host to connect to, no caller accepted) ends the machine with code 2.
void serialStart(const MachineSettings& settings);
void serialShutdown();
// Work of every outermost machine point, before the point hooks: bytes between the lines and the
// devices, then the interrupts that are due. Called by machinePoint directly and inline (it runs
// millions of times a second while a driver sends); does nothing while the serial side is down.
extern bool serialPointsOn;
extern Uart8250* serialWired[4]; // the UARTs with a line behind them
extern int serialWiredCount;
// What is still due after the work (a paced line not ready for the next byte) asks for the next
// point too.
inline bool serialPump() {
    bool left = false;
    for (int i = 0; i < serialWiredCount; ++i)
        left = uartModelPump(*serialWired[i]) || left;
    return fossilServicePump() || left;
}
// devicesDue: something asked for this point, or it is a full one; a point that only delivers
// an interrupt has no device work before it.
inline void serialPoint(bool devicesDue) {
    if (!serialPointsOn) return;
    bool left = devicesDue && serialPump();
    if (cpuInterruptFlag && picRequestPending) {
        machinePointWanted = false;
        cpuDeliverInterrupts();
        // What the handlers left, a byte in a holding register, goes now.
        if (machinePointWanted) {
            machinePointWanted = false;
            left = serialPump();
        }
    }
    if (left) machineWantPoint();
}

// Whether the host hung up every line it wired (at least one): a program that never opened its
// port (a local session) has no other way to learn it.
bool serialLinesHungUp();

// Runs a program with the caller's line on a COM port (1 = COM1) as its standard input and
// output, and waits. A byte still in the UART's holding register and everything the line
// queued go to the caller first; the line is the program's until it ends (the machine neither
// reads nor writes it meanwhile), its bytes as they are: no telnet of the line's, no utf8
// translation. Its standard error goes to `said` a line at a time (see dosExecOn). A caller who
// hangs up meanwhile (the line's carrier drops) and a signal that ends the program end the child
// too. The result is the child's exit code (128 + the signal that ended it), or -1 when it
// cannot start: nothing wired to the port, the caller gone, no such program.
int serialExec(int comPort, const std::string& program, const std::vector<std::string>& args,
               const std::function<void(std::string_view line)>& said = {});

// Whether the caller on a COM port gets UTF-8 from the line (its utf8 option, or utf8=auto
// that found the caller's terminal counting a UTF-8 character as one column).
bool serialTranslatesUtf8(int comPort);
// The caller on a COM port gets UTF-8 from now on, as with the utf8 option (a terminal asked by
// the program said it reads UTF-8); false where the line has decided otherwise or has none.
bool serialStartUtf8(int comPort);

// Test support: called when a listen: line is ready for its caller, with the port it listens on.
void serialSetListenHook(std::function<void(int port)> hook);
