// The port front end. No driver is wired yet: no port opens, sends are dropped, nothing is
// ever ready and there is no carrier, so a remote session ends as a lost carrier.
#include "kit/comm/port.h"

std::uint8_t portDriver = 1;
std::uint16_t portNumber = 1;
std::uint8_t portOpened = 0;
std::uint16_t rxBufferSize = 2048;
std::uint16_t txBufferSize = 256;

void portInit() {
    portDriver = 1;
    portNumber = 1;
    portOpened = 0;
    rxBufferSize = 2048;
    txBufferSize = 256;
}
void portUseFossil() { portDriver = 0; }
void portUseInternal() { portDriver = 1; }
void portSelect(std::uint16_t port) {
    portNumber = port;
    portOpened = 0;
}
void portSetBaud(std::uint16_t) {}
void portSendChar(std::uint8_t) {}
void portReceiveChar(std::uint8_t& ch) { ch = 0; }
bool portCharReady() { return false; }
bool portCarrier() { return false; }
void portFlushOutput() {}
void portPurgeOutput() {}
void portClose() {}
