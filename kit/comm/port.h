// The port front end: the only way the kit reaches the serial line. It routes every operation to
// the FOSSIL driver (INT 14h) or to the kit's own UART driver.
#pragma once

#include <cstdint>

extern std::uint8_t portDriver; // 0 FOSSIL, 1 UART
extern std::uint16_t portNumber;
extern std::uint8_t portOpened;
extern std::uint16_t rxBufferSize;
extern std::uint16_t txBufferSize;

void portInit(); // the front end's initialiser
void portUseFossil();
void portUseInternal();
void portSelect(std::uint16_t port);
void portSetBaud(std::uint16_t rate);
void portSendChar(std::uint8_t ch);
void portReceiveChar(std::uint8_t& ch);
bool portCharReady();
bool portCarrier();
void portFlushOutput();
// Whether portSendChar would hand its byte on without waiting; whether the queued output has
// gone. For the waits that watch the session while the caller's line is full.
bool portCanSend();
bool portOutputSent();
void portPurgeOutput();
// DTR on or off; off, the modem hangs up the call (the host drops the caller's line).
void portSetDtr(bool on);
void portClose();
