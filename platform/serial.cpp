// No serial lines yet: every port has nothing wired.
#include "platform/serial.h"

std::string serialCheckLine(const std::string& value) {
    return value.empty() ? std::string() : "serial lines are not available in this build";
}
void serialStart(const MachineSettings&) {}
void serialShutdown() {}
