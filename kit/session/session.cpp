#include "kit/session/session.h"

#include "kit/session/doormain.h"

DoorSession session;

void sessionReset() {
    session = DoorSession{};
    session.doorName = doorProgram != nullptr && !doorProgram->statusName.empty()
                           ? PString<66>(doorProgram->statusName)
                           : PString<66>("Your Door Name");
}

std::uint8_t callerPort() {
    return session.comPort != 0 ? session.comPort : 1;
}

std::string doorCallerName() {
    if (!session.caller.realName.empty()) return session.caller.realName.str();
    std::string name = session.userFirstName.str();
    if (!session.userLastName.empty()) name += ' ' + session.userLastName.str();
    return name;
}
