#include "kit/comm/fossil.h"

#include "platform/cpu.h"

namespace {

constexpr std::uint8_t fossilInterrupt = 0x14;
constexpr std::uint16_t fossilAnswer = 0x1954;
constexpr std::uint8_t eightNoneOne = 0x03;
constexpr std::uint8_t dataAvailable = 0x01; // AH of function 03h
constexpr std::uint8_t carrierDetect = 0x80; // AL of function 03h

// Every call names its function in AH and the port in DX; nothing else is set unless given.
Registers call(std::uint8_t function) {
    Registers r;
    r.setAh(function);
    r.dx = fossilPort;
    cpuIntr(fossilInterrupt, r);
    return r;
}

Registers call(std::uint8_t function, std::uint8_t al) {
    Registers r;
    r.setAh(function);
    r.setAl(al);
    r.dx = fossilPort;
    cpuIntr(fossilInterrupt, r);
    return r;
}

} // namespace

std::uint16_t fossilPort = 0;

std::uint8_t fossilRateByte(std::uint16_t rate) {
    // Bits 7-5 carry the FOSSIL's rate code; 000 is 19200, so every rate not listed gets 19200.
    std::uint8_t code = 0;
    switch (rate) {
    case 300: code = 2; break;
    case 1200: code = 4; break;
    case 2400: code = 5; break;
    case 4800: code = 6; break;
    case 9600: code = 7; break;
    default: code = 0; break;
    }
    return static_cast<std::uint8_t>(code << 5 | eightNoneOne);
}

void fossilSetRate(std::uint16_t rate) {
    call(0x00, fossilRateByte(rate));
}

void fossilSend(std::uint8_t ch) {
    call(0x01, ch);
}

bool fossilReceive(std::uint8_t& ch) {
    // Function 02h waits for a byte, so it is asked only when the status says one is there.
    if (!(call(0x03).ah() & dataAvailable)) {
        ch = 0;
        return false;
    }
    ch = call(0x02).al();
    return true;
}

bool fossilCharReady() {
    return (call(0x03).ah() & dataAvailable) != 0;
}

bool fossilCarrier() {
    return (call(0x03).al() & carrierDetect) != 0;
}

bool fossilInit() {
    Registers r;
    r.setAh(0x04);
    r.bx = 0x0000; // no control-C flag byte for the FOSSIL to set
    r.dx = fossilPort;
    cpuIntr(fossilInterrupt, r);
    return r.ax == fossilAnswer;
}

void fossilDeinit() {
    call(0x05);
}

void fossilFlushOutput() {
    call(0x08);
}

void fossilPurgeOutput() {
    call(0x09);
}
