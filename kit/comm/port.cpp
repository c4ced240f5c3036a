// The port front end: the only way the kit reaches the serial line. Every operation goes to the
// FOSSIL driver (INT 14h) or to the kit's own UART driver, as portDriver says.
#include "kit/comm/port.h"

#include "kit/comm/fossil.h"
#include "kit/comm/uart.h"

std::uint8_t portDriver = 1;
std::uint16_t portNumber = 1;
std::uint8_t portOpened = 0;
std::uint16_t rxBufferSize = 2048;
std::uint16_t txBufferSize = 256;

namespace {

bool useFossil() {
    return portDriver == 0;
}
std::uint8_t uartPortNumber() {
    return static_cast<std::uint8_t>(portNumber);
}

} // namespace

void portInit() {
    portDriver = 1;
    portNumber = 1;
    portOpened = 0;
    rxBufferSize = 2048;
    txBufferSize = 256;
}

void portUseFossil() {
    portDriver = 0;
}
void portUseInternal() {
    portDriver = 1;
}

void portSelect(std::uint16_t port) {
    portNumber = port;
    if (useFossil()) {
        fossilDeinit(); // the FOSSIL port still in effect (COM1 before any selection)
        fossilPort = static_cast<std::uint16_t>(port - 1);
        portOpened = fossilInit() ? 1 : 0;
    } else {
        uartCloseAll();
        portOpened = uartOpen(uartPortNumber(), rxBufferSize, txBufferSize) ? 1 : 0;
    }
}

void portSetBaud(std::uint16_t rate) {
    if (useFossil())
        fossilSetRate(rate);
    else
        uartSetLine(uartPortNumber(), rate, 8, 'N', 1);
}

void portSendChar(std::uint8_t ch) {
    if (useFossil())
        fossilSend(ch);
    else
        uartWriteChar(uartPortNumber(), ch);
}

void portReceiveChar(std::uint8_t& ch) {
    if (useFossil())
        fossilReceive(ch);
    else
        ch = uartReadChar(uartPortNumber());
}

bool portCharReady() {
    if (useFossil()) return fossilCharReady();
    std::uint8_t port = uartPortNumber();
    if (port < 1 || port > uartPortCount || !uartPort[port].isOpen) return false;
    return uartRxFree(port) < uartPort[port].rxSize;
}

bool portCarrier() {
    return useFossil() ? fossilCarrier() : uartCarrier(uartPortNumber());
}

void portFlushOutput() {
    if (useFossil())
        fossilFlushOutput();
    else
        uartDrain(uartPortNumber());
}

bool portCanSend() {
    return useFossil() ? fossilOutputRoom() : uartTxRoom(uartPortNumber());
}

bool portOutputSent() {
    return useFossil() ? fossilOutputEmpty() : uartTxDrained(uartPortNumber());
}

void portPurgeOutput() {
    if (useFossil())
        fossilPurgeOutput();
    else
        uartPurge(uartPortNumber(), 'O');
}

void portSetDtr(bool on) {
    if (useFossil())
        fossilSetDtr(on);
    else
        uartSetDtr(uartPortNumber(), on);
}

void portClose() {
    if (useFossil())
        fossilDeinit();
    else
        uartCloseAll();
}
