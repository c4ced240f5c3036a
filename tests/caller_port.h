// The kit's port on COM1 through either driver, opened as start-up opens it for a remote caller.
#pragma once

#include "kit/comm/port.h"
#include "kit/session/session.h"
#include "kit/session/startup.h"

inline void openCallerPort(bool fossil) {
    kitModulesInit(); // the UART driver's and the port front end's initialisers among them
    session.localMode = 0;
    if (fossil)
        portUseFossil();
    else
        portUseInternal();
    portSelect(1);
    portSetBaud(38400);
}
