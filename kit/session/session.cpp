#include "kit/session/session.h"

DoorSession session;

void sessionReset() {
    session = DoorSession{};
    session.doorName = "Your Door Name";
}

std::uint8_t callerPort() {
    return session.comPort != 0 ? session.comPort : 1;
}
