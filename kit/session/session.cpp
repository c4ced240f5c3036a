#include "kit/session/session.h"

DoorSession session;

void sessionReset() {
    session = DoorSession{};
    session.doorName = "Your Door Name";
}
