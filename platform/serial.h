// The serial side of the machine: the lines behind COM1 to COM4 (--com1= to --com4=).
#pragma once

#include <string>

#include "platform/machine.h"

// Checks one --comN= value; empty when it is good, else why not (one line).
std::string serialCheckLine(const std::string& value);
// Called by machineStart after the console is up, and by machineEnd before it ends.
void serialStart(const MachineSettings& settings);
void serialShutdown();
